/*
 * Checks the tape modulation in three ways: its cycle length, the scaling of its noise, and its
 * output against a formula computed alongside it. Two tests drive a prepared modulation through a
 * helper that advances it one sample at a time, so phase, delay and level can be inspected after
 * each sample. The noise test instead measures a separate source against the computed norm.
 */
#include "dsp/TapeModulation.h"

#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using qv::Mode;
constexpr double kFs = 48000.0;

// The defaults are the neutral result the Analog check expects: no added delay and a level factor
// of 1.
struct Step
{
    double extraDelay = 0.0;  // samples
    float levelFactor = 1.0f;
};

/** One sample of machine m's modulation. */
Step step (qv::TapeModulation& modulation, const qv::Machine& m)
{
    Step s;
    modulation.modulate (m, &s.extraDelay, &s.levelFactor, 1);
    return s;
}
} // namespace

TEST (TapeModulation, TapeLfoCompletesACycleEvery8406Samples)
{
    qv::TapeModulation modulation;
    modulation.prepare (48000.0);
    const auto tape = qv::makeMachine (Mode::Tape, 48000.0);

    std::vector<int> wraps;
    double last = modulation.getPhase();
    for (int n = 0; n < 48000 * 2; ++n)
    {
        step (modulation, tape);
        // The phase drops only when it wraps. Two seconds hold 96000 / 8406 ≈ 11.4 cycles, hence
        // at least 10 wraps; whole-sample spacing of about 8406.3 needs the tolerance of 1.
        if (modulation.getPhase() < last)
            wraps.push_back (n);
        last = modulation.getPhase();
    }
    ASSERT_GE (wraps.size(), 10u);
    for (size_t i = 1; i < wraps.size(); ++i)
        EXPECT_NEAR (wraps[i] - wraps[i - 1], 48000.0 / 5.71, 1.0);

    // Analog has no modulation: the step is neutral and the phase stands still.
    modulation.machineChanged();
    const auto analog = qv::makeMachine (Mode::Analog, 48000.0);
    const double phase = modulation.getPhase();
    const auto m = step (modulation, analog);
    EXPECT_EQ (m.extraDelay, 0.0);
    EXPECT_EQ (m.levelFactor, 1.0f);
    EXPECT_EQ (modulation.getPhase(), phase);
}

TEST (TapeModulation, NormalisedNoiseHasUnitRms)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const float norm = qv::TapeModulation::measureNoiseNorm (fs);
        // Independent noise through the same filters, from another seed.
        const auto tape = qv::makeMachine (qv::Mode::Tape, fs);
        TapeNoise source { 0xdeadbeefu };
        double sum = 0;
        // The first second only settles the filters; the RMS covers the remaining seven, 336000
        // samples at 48 kHz.
        const int count = (int) (8 * fs), settle = (int) fs;
        for (int i = 0; i < count; ++i)
        {
            const float v = source.next (tape);
            if (i >= settle)
                sum += (double) v * v;
        }
        EXPECT_NEAR (norm * std::sqrt (sum / (count - settle)), 1.0, 0.1) << fs;
    }
}

TEST (TapeModulation, FollowsTheDirectFormulaOverMinutes)
{
    qv::TapeModulation modulation;
    modulation.prepare (kFs);
    const auto tape = qv::makeMachine (Mode::Tape, kFs);

    // The modulation of the design, with both sines evaluated directly every sample.
    double phase = 0, drift = 0;
    // The seed must be the modulation's own, or the two noise sequences, and so the drifts, would
    // part.
    TapeNoise noiseSource { qv::kModulationSeed };
    double worstDelay = 0, worstLevel = 0;
    for (int n = 0; n < (int) kFs * 60; ++n)
    {
        phase += 2.0 * M_PI * tape.flutterHz / kFs;
        // The final phase is compared exactly, so the order of the additions and this wrap matter
        // down to rounding.
        if (phase > 2.0 * M_PI)
            phase -= 2.0 * M_PI;
        const float noise = noiseSource.next (tape);
        const double mod = tape.flutterDepth * std::sin (phase) + tape.secondDepth * std::sin (2.0 * phase + tape.secondPhase)
                           + tape.noiseDepth * (double) modulation.getNoiseNorm() * (double) noise;
        // A leaky integrator with a one-second time constant: a steady mod of 0.01 would settle at
        // −0.01 / 100 × 48000 = −4.8 samples.
        drift = drift * (1.0 - 1.0 / kFs) - mod / 100.0;

        const auto s = step (modulation, tape);
        worstDelay = std::max (worstDelay, std::abs (s.extraDelay - drift));
        // The expected factor is rounded to float first, so that only differences in float steps
        // count.
        worstLevel = std::max (worstLevel, (double) std::abs (s.levelFactor - (float) (1.0 - tape.ampDepth * mod)));
    }
    EXPECT_EQ (modulation.getPhase(), phase);
    EXPECT_LT (worstDelay, 1e-9);  // samples; the drift itself reaches tens of samples
    EXPECT_LE (worstLevel, 1.2e-7);  // one float step near 1
}
