/*
 * Checks the filter chains that makeMachine builds for the modes, first by their coefficients and
 * then by their sound. The sound tests go through filtered, which lets blendOf pair the mode's
 * machine with a Tape machine and then sends the signal through MachineBlend::process one sample
 * at a time. The last test relies on this pairing to express each full-colour result by the clean
 * and the Tape signal.
 */
#include "dsp/Machine.h"

#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The expected values come in the order b0, b1, b2, a1, a2. The tolerance is less than two float
// steps for values between 1 and 2, so it forgives rounding only.
void expectSection (const qv::Section& s, std::array<float, 5> expected)
{
    const std::array<float, 5> got { s.b0, s.b1, s.b2, s.a1, s.a2 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (got[i], expected[i], 2e-7f) << "coefficient " << i;
}

std::vector<float> noise (int n, unsigned seed)
{
    return ::noise (n, seed, 0.8f);
}

/** The machine of a mode and the colour blend at 48 kHz, as the engine sets them up for a block. */
qv::MachineBlend blendOf (qv::Mode mode, float color)
{
    qv::MachineBlend blend;
    blend.machine = qv::makeMachine (mode, 48000.0);
    // The colour machine is Tape for every mode, even for Tape itself.
    blend.colourMachine = qv::makeMachine (qv::Mode::Tape, 48000.0);
    blend.mode = mode;
    blend.colour = color;
    return blend;
}

/** Runs a signal through the blend with fresh states, as one repeat of the given index. */
std::vector<float> filtered (qv::Mode mode, float color, const std::vector<float>& x, int index)
{
    const auto blend = blendOf (mode, color);
    // Both states must outlive the loop, as the filters carry memory from one sample to the next.
    qv::TapState a, b;
    std::vector<float> y;
    for (float v : x)
        y.push_back (blend.process (v, a, b, index));
    return y;
}
} // namespace

TEST (Machine, DesignsMatchReferenceCoefficientsAt48k)
{
    const auto analog = qv::makeMachine (qv::Mode::Analog, 48000.0);
    const auto tape = qv::makeMachine (qv::Mode::Tape, 48000.0);

    expectSection (analog.sections[0], { 0.99664772f, -1.99329543f, 0.99664772f, -1.99324811f, 0.99334288f });
    EXPECT_NEAR (analog.highShelf.b0, 0.67427975f, 2e-7f);
    EXPECT_NEAR (analog.highShelf.b1, 0.24359316f, 2e-7f);
    EXPECT_NEAR (analog.highShelf.a1, -0.08212711f, 2e-7f);
    // Equal outer numerator terms and b1 = a1 mark a notch, with b0 = (1 + a2) / 2.
    expectSection (tape.sections[5], { 0.97389454f, -1.49296677f, 0.97389454f, -1.49296677f, 0.94778913f });

    EXPECT_EQ (tape.numSections, 8);
    EXPECT_FLOAT_EQ (tape.outputGain, 0.45394161f);
    EXPECT_FLOAT_EQ (analog.outputGain, 0.44668359f);
    EXPECT_TRUE (tape.coloured && analog.coloured);
    EXPECT_EQ (analog.flutterHz, 0.0);
    EXPECT_EQ (tape.flutterHz, 5.71);
}

TEST (Machine, CornersAboveLimitAreDesignedAt049OfTheRate)
{
    const double fs = 20000.0;
    // At this rate 10500 Hz lies above Nyquist. Without the limit, tan(π × 0.525) would be
    // negative and the low-pass unstable; at 0.49 it is about 31.8.
    const double k = std::tan (M_PI * 0.49);
    const auto tape = qv::makeMachine (qv::Mode::Tape, fs);
    const auto analog = qv::makeMachine (qv::Mode::Analog, fs);

    // Sections 7 and 8 (10500 Hz) become low-passes at 9800 Hz with their own Q.
    for (auto [section, q] : { std::pair { 6, 0.5412 }, std::pair { 7, 1.3066 } })
    {
        // The bilinear low-pass divides all its terms by a0, so the stored section has a leading
        // denominator term of 1.
        const double a0 = 1.0 + k / q + k * k;
        expectSection (tape.sections[(size_t) section],
                       { (float) (k * k / a0), (float) (2 * k * k / a0), (float) (k * k / a0),
                         (float) ((2 * k * k - 2) / a0), (float) ((1 - k / q + k * k) / a0) });
    }
    // The Analog shelf (10748 Hz) too; its treble gain stays 0.398 at Nyquist.
    EXPECT_NEAR (analog.highShelf.a1, (float) ((k - 1) / (k + 1)), 1e-6f);
    // At Nyquist the unit delay is −1, which turns the shelf's response into (b0 − b1) / (1 − a1).
    EXPECT_NEAR ((analog.highShelf.b0 - analog.highShelf.b1) / (1.0f - analog.highShelf.a1), 0.398f, 1e-5f);
    // The low cut has no limit and still follows its corner.
    const double kc = std::tan (M_PI * 47.6 / fs);
    EXPECT_NEAR (tape.lowCut.a1, (float) ((kc - 1) / (kc + 1)), 1e-7f);
}

TEST (Machine, DigitalIsIdentityWithoutColour)
{
    const auto m = qv::makeMachine (qv::Mode::Digital, 48000.0);
    EXPECT_FALSE (m.coloured);
    EXPECT_EQ (m.numSections, 0);
    EXPECT_EQ (m.flutterHz, 0.0);

    const auto x = noise (256, 1);
    // The exact comparison must hold for the first repeat and for a later one.
    for (int index : { 0, 5 })
        EXPECT_EQ (filtered (qv::Mode::Digital, 0.0f, x, index), x);
}

TEST (Machine, FullColourBlendsTowardsItsTarget)
{
    const auto x = noise (2048, 2);

    for (int index : { 0, 3 })
    {
        SCOPED_TRACE (index);
        const auto tape = filtered (qv::Mode::Tape, 0.0f, x, index);
        const auto tapeFull = filtered (qv::Mode::Tape, 1.0f, x, index);
        const auto digitalFull = filtered (qv::Mode::Digital, 1.0f, x, index);
        const auto analogFull = filtered (qv::Mode::Analog, 1.0f, x, index);

        double tapeDiffersFromClean = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Full colour takes Tape back to the clean signal, Digital to the Tape sound, and
            // Analog halfway between: a clean 0.4 and a Tape 0.2 give 0.3.
            EXPECT_NEAR (tapeFull[i], x[i], 1e-6f);
            EXPECT_NEAR (digitalFull[i], tape[i], 1e-6f);
            EXPECT_NEAR (analogFull[i], 0.5f * (x[i] + tape[i]), 1e-6f);
            tapeDiffersFromClean = std::max (tapeDiffersFromClean, (double) std::abs (tape[i] - x[i]));
        }
        EXPECT_GT (tapeDiffersFromClean, 0.1);  // otherwise the blends above prove nothing
    }
}
