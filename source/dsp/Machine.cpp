/*
 * Turns constant tables of corner, Q and gain figures into the filter coefficients and gains of a
 * Machine for one mode and sample rate. makeMachine picks the tables, passes each row through the
 * bilinear designs and returns the result by value; no state is kept, so a new sample rate needs a
 * new call. Coefficients are worked out in double and narrowed to float only at the end, and
 * runMachine later applies them sample by sample.
 */
#include "Machine.h"

#include "Constants.h"

#include <algorithm>

namespace qv
{
namespace
{
constexpr double kCornerLimit = 0.49;  // of the sample rate, for bilinear designs

// One table row; gainDb is read for peak rows only.
struct SectionDesign
{
    enum Kind { lowPass, highPass, notch, peak } kind;
    double hz, q, gainDb;
};

// Tone curves, in processing order.
constexpr std::array<SectionDesign, 8> kTapeSections { {
    { SectionDesign::highPass, 89.4, 1.07, 0.0 },
    { SectionDesign::peak, 395.0, 0.13, 6.81 },
    { SectionDesign::lowPass, 3160.0, 1.34, 0.0 },
    { SectionDesign::lowPass, 2609.0, 0.51, 0.0 },
    { SectionDesign::lowPass, 7751.0, 4.59, 0.0 },
    { SectionDesign::notch, 5328.0, 11.98, 0.0 },
    { SectionDesign::lowPass, 10500.0, 0.5412, 0.0 },
    { SectionDesign::lowPass, 10500.0, 1.3066, 0.0 },
} };

// As in the tape table, the last two rows share a corner, and their Qs make the pair a
// fourth-order Butterworth low-pass.
constexpr std::array<SectionDesign, 8> kAnalogSections { {
    { SectionDesign::highPass, 74.5, 1.46, 0.0 },
    { SectionDesign::peak, 590.0, 0.2, 8.07 },
    { SectionDesign::lowPass, 1299.0, 1.07, 0.0 },
    { SectionDesign::lowPass, 5307.0, 5.11, 0.0 },
    { SectionDesign::lowPass, 3624.0, 1.58, 0.0 },
    { SectionDesign::notch, 8973.0, 0.3, 0.0 },
    { SectionDesign::lowPass, 7500.0, 0.5412, 0.0 },
    { SectionDesign::lowPass, 7500.0, 1.3066, 0.0 },
} };

constexpr std::array<SectionDesign, 3> kTapeNoiseSections { {
    { SectionDesign::highPass, 15.0, 0.7071, 0.0 },
    { SectionDesign::lowPass, 60.0, 0.5412, 0.0 },
    { SectionDesign::lowPass, 60.0, 1.3066, 0.0 },
} };

struct MachineFigures
{
    double outputGainDb, drive, lowCutHz, shelfHz, shelfGain;
};

constexpr MachineFigures kTapeFigures { -6.86, 0.9894, 47.6, 8753.0, 0.372 };
constexpr MachineFigures kAnalogFigures { -7.0, 0.9894, 49.4, 10748.0, 0.398 };

struct ModulationFigures
{
    double flutterHz, flutterDepth, secondDepth, secondPhase, noiseDepth, ampDepth;
};

constexpr ModulationFigures kTapeModulation { 5.71, 0.178, 0.327, -7.9, 0.23, 0.216 };

// The prewarped corner, tan(pi hz / fs). The limit keeps the angle below pi/2, where the tangent
// blows up and then turns negative: at fs = 16000 a 10500 Hz corner is designed at 7840 Hz.
double limitedK (double hz, double fs)
{
    return std::tan (kPi * std::min (hz, kCornerLimit * fs) / fs);
}

Section designSection (const SectionDesign& d, double fs)
{
    const double k = limitedK (d.hz, fs);
    const double k2 = k * k;
    const double invQ = 1.0 / d.q;
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

    if (d.kind == SectionDesign::peak)
    {
        // Half the gain in dB, since the numerator is scaled by a and the denominator by 1/a: 6.81
        // dB gives a = 1.48, and 1.48 squared is 2.19 at the centre.
        const double a = std::pow (10.0, d.gainDb / 40.0);
        a0 = 1.0 + k * invQ / a + k2;
        b0 = 1.0 + a * invQ * k + k2;
        b1 = 2.0 * k2 - 2.0;
        b2 = 1.0 - a * invQ * k + k2;
        a1 = 2.0 * k2 - 2.0;
        a2 = 1.0 - k * invQ / a + k2;
    }
    else
    {
        // These three kinds share one denominator; the numerator alone selects the response, with
        // unity gain at DC for the low-pass and at Nyquist for the high-pass.
        a0 = 1.0 + k * invQ + k2;
        a1 = 2.0 * k2 - 2.0;
        a2 = 1.0 - k * invQ + k2;
        switch (d.kind)
        {
            case SectionDesign::lowPass: b0 = k2; b1 = 2.0 * k2; b2 = k2; break;
            case SectionDesign::highPass: b0 = 1.0; b1 = -2.0; b2 = 1.0; break;
            case SectionDesign::notch: b0 = 1.0 + k2; b1 = 2.0 * k2 - 2.0; b2 = 1.0 + k2; break;
            case SectionDesign::peak: break;
        }
    }
    return { (float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0), (float) (a1 / a0), (float) (a2 / a0) };
}

// The low cut sits far below any corner limit; it is designed from its corner as given.
FirstOrder designLowCut (double hz, double fs)
{
    const double k = std::tan (kPi * hz / fs);
    return { (float) (1.0 / (1.0 + k)), (float) (-1.0 / (1.0 + k)), (float) ((k - 1.0) / (k + 1.0)) };
}

// Unity gain at DC, falling or rising to trebleGain at Nyquist: 0.372 is about -8.6 dB, applied
// once per sample to every repeat after the first.
FirstOrder designHighShelf (double hz, double trebleGain, double fs)
{
    const double k = limitedK (hz, fs);
    return { (float) ((k + trebleGain) / (1.0 + k)), (float) ((k - trebleGain) / (1.0 + k)), (float) ((k - 1.0) / (k + 1.0)) };
}
} // namespace

Machine makeMachine (Mode mode, double fs)
{
    Machine m;
    // The default Machine has coloured false, so runMachine returns its input before it would
    // divide by the zero drive.
    if (mode == Mode::Digital)
        return m;

    const bool analog = mode == Mode::Analog;
    // Both tables must keep the same length for this reference to bind to either, and at most
    // eight rows, because filter memory pair 8 belongs to the low cut.
    const auto& designs = analog ? kAnalogSections : kTapeSections;
    const auto& figures = analog ? kAnalogFigures : kTapeFigures;

    for (size_t i = 0; i < designs.size(); ++i)
        m.sections[i] = designSection (designs[i], fs);
    m.numSections = (int) designs.size();
    m.outputGain = (float) std::pow (10.0, figures.outputGainDb / 20.0);
    m.drive = (float) figures.drive;
    m.lowCut = designLowCut (figures.lowCutHz, fs);
    m.highShelf = designHighShelf (figures.shelfHz, figures.shelfGain, fs);
    m.coloured = true;

    // Analog keeps the default zero depths and pass-through noise sections.
    if (! analog)
    {
        m.flutterHz = kTapeModulation.flutterHz;
        m.flutterDepth = kTapeModulation.flutterDepth;
        m.secondDepth = kTapeModulation.secondDepth;
        m.secondPhase = kTapeModulation.secondPhase;
        m.noiseDepth = kTapeModulation.noiseDepth;
        m.ampDepth = kTapeModulation.ampDepth;
        for (size_t i = 0; i < kTapeNoiseSections.size(); ++i)
            m.noiseSections[i] = designSection (kTapeNoiseSections[i], fs);
    }
    return m;
}
} // namespace qv
