#pragma once

#include "Constants.h"
#include "Machine.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv
{
inline constexpr uint32_t kModulationSeed = 0x9e3779b9u;
inline constexpr uint32_t kNoiseNormSeed = 0x12345678u;

/** Xorshift noise centred on 0, through a machine's three noise sections. */
struct FilteredNoise
{
    uint32_t seed = kModulationSeed;
    std::array<std::array<float, 2>, 3> memory {};

    /** The next raw value, uniform in [-0.5, 0.5). */
    static QV_ALWAYS_INLINE float nextRaw (uint32_t& s)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (float) ((double) s * (1.0 / 4294967296.0) - 0.5);
    }

    QV_ALWAYS_INLINE float next (const std::array<Section, 3>& sections)
    {
        float v = nextRaw (seed);
        for (size_t i = 0; i < memory.size(); ++i)
            v = runSection (sections[i], v, memory[i]);
        return v;
    }
};

/** The tape machine's wow and flutter. The speed deviation, in percent,
        mod = flutterDepth sin φ + secondDepth sin (2φ + secondPhase) + noiseDepth · noise,
    with φ advancing at the flutter rate and the noise scaled to unit RMS, is integrated into an
    extra delay in samples that leaks back to zero over about a second; the level follows it as
    1 - ampDepth · mod. A machine without flutter leaves delay and level alone. */
class TapeModulation
{
public:
    /** Measures the noise scale for this rate and starts from the beginning. */
    void prepare (double sampleRate);

    /** Phase, drift and noise start again from the state prepare leaves. */
    void reset();

    /** The per-step constants belong to the machine: a new one has them worked out again. */
    void machineChanged() { lfo.stepsToAnchor = 0; }

    /** Advances the modulation of machine m by n samples: the extra delay and the level factor
        of each. */
    void modulate (const Machine& m, double* extra, float* level, int n);

    /** Measures the scale that gives the filtered random modulation unit RMS at this rate. */
    static float measureNoiseNorm (double sampleRate);

    double getPhase() const { return phase; }
    float getNoiseNorm() const { return noiseNorm; }

private:
    /** sin and cos of the phase, advanced by a rotation each step and evaluated exactly every
        kAnchorSteps steps, and the per-step constants of the current machine. */
    struct Phasor
    {
        double sin = 0.0, cos = 1.0;
        double stepSin = 0.0, stepCos = 1.0;
        double secondSin = 0.0, secondCos = 1.0;
        double increment = 0.0, leak = 1.0, noiseScale = 0.0;
        int stepsToAnchor = 0;
    };
    static constexpr int kAnchorSteps = 512;  // exact sines this often keep the rotation within ~1e-13

    double sampleRate = kDefaultSampleRate;
    double phase = 0.0;
    double drift = 0.0;
    Phasor lfo {};
    FilteredNoise noise {};
    float noiseNorm = 1.0f;
};
} // namespace qv
