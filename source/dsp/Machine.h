#pragma once

#include "AlwaysInline.h"

#include <array>
#include <cstddef>
#include <cmath>

namespace qv
{
/** Machine character of the repeats, in the order of the `mode` parameter's choices. */
enum class Mode
{
    Tape = 0,
    Analog = 1,
    Digital = 2
};

/** A normalised biquad, run in transposed direct form II:
    y = b0 u + z0,  z0' = b1 u - a1 y + z1,  z1' = b2 u - a2 y. */
struct Section
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

/** A normalised first-order filter: y = b0 u + b1 u[-1] - a1 y[-1]. */
struct FirstOrder
{
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
};

/** A fixed set of filters and modulation constants for one mode and sample rate. The first
    repeat of a train runs the saturation and the tone sections; every later one adds a pass of
    the low cut and the high shelf (the loss of one more trip through the machine). */
struct Machine
{
    std::array<Section, 8> sections {};
    int numSections = 0;
    float outputGain = 1.0f;
    float drive = 0.0f;
    FirstOrder lowCut {};
    FirstOrder highShelf {};
    bool coloured = false;
    double flutterHz = 0.0;
    double flutterDepth = 0.0;    // speed deviation at the flutter rate, in percent
    double secondDepth = 0.0;     // the same at twice the rate
    double secondPhase = 0.0;     // of the second harmonic against the first, in radians
    double noiseDepth = 0.0;      // speed deviation from the filtered noise, in percent RMS
    double ampDepth = 0.0;        // level change per percent of speed deviation
    std::array<Section, 3> noiseSections {};
};

/** The filter memory of one repeat: pairs 0-7 the tone sections, then the low cut and the shelf. */
struct TapState
{
    std::array<std::array<float, 2>, 10> pairs {};
};

inline constexpr int kLowCutPair = 8;
inline constexpr int kHighShelfPair = 9;

/** Designs the machine of a mode at a sample rate (Digital: one that does not filter). */
Machine makeMachine (Mode mode, double sampleRate);

QV_ALWAYS_INLINE float runSection (const Section& c, float u, std::array<float, 2>& z)
{
    const float y = c.b0 * u + z[0];
    z[0] = c.b1 * u - c.a1 * y + z[1];
    z[1] = c.b2 * u - c.a2 * y;
    return y;
}

QV_ALWAYS_INLINE float runFirstOrder (const FirstOrder& c, float u, std::array<float, 2>& xy)
{
    const float y = c.b0 * u + c.b1 * xy[0] - c.a1 * xy[1];
    xy[0] = u;
    xy[1] = y;
    return y;
}

/** One sample of a repeat through the machine; index is the repeat's place in its train. */
QV_ALWAYS_INLINE float runMachine (const Machine& m, float x, TapState& s, int index)
{
    if (! m.coloured)
        return x;

    if (index > 0)
        return runFirstOrder (m.highShelf, runFirstOrder (m.lowCut, x, s.pairs[kLowCutPair]), s.pairs[kHighShelfPair]);

    float u = std::tanh (m.drive * x) * m.outputGain / m.drive;
    for (int i = 0; i < m.numSections; ++i)
        u = runSection (m.sections[(size_t) i], u, s.pairs[(size_t) i]);
    return u;
}

/** The machine a block runs and the colour blend over it. At colour c the output moves from the
    machine's towards: the dry read (Tape), Tape's machine (Digital), or the mean of the two
    (Analog). The colour machine is always Tape's. */
struct MachineBlend
{
    Machine machine {};
    Machine colourMachine {};
    Mode mode = Mode::Digital;
    float colour = 0.0f;  // 0 … 1

    /** One sample of a repeat; a holds its memory in the machine, b in the colour machine. */
    QV_ALWAYS_INLINE float process (float x, TapState& a, TapState& b, int index) const
    {
        const float y = runMachine (machine, x, a, index);
        const float c = colour;
        if (c <= 0.0f)
            return y;
        if (mode == Mode::Tape)
            return y + c * (x - y);

        const float z = runMachine (colourMachine, x, b, index);
        if (mode == Mode::Digital)
            return y + c * (z - y);
        return y + c * ((x + z) * 0.5f - y);
    }
};
} // namespace qv
