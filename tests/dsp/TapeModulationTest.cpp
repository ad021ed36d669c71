#include "dsp/DelayEngine.h"

#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Engine = qv::DelayEngine;
using qv::Mode;
constexpr double kFs = 48000.0;
} // namespace

TEST (TapeModulation, TapeLfoCompletesACycleEvery8406Samples)
{
    Engine e;
    e.prepare (48000.0);
    e.selectMachine (qv::Mode::Tape, 0.0f);

    std::vector<int> wraps;
    double last = e.getLfoPhase();
    for (int n = 0; n < 48000 * 2; ++n)
    {
        e.modulationStep();
        if (e.getLfoPhase() < last)
            wraps.push_back (n);
        last = e.getLfoPhase();
    }
    ASSERT_GE (wraps.size(), 10u);
    for (size_t i = 1; i < wraps.size(); ++i)
        EXPECT_NEAR (wraps[i] - wraps[i - 1], 48000.0 / 5.71, 1.0);

    // Analog has no modulation: the step is neutral and the phase stands still.
    e.selectMachine (qv::Mode::Analog, 0.0f);
    const double phase = e.getLfoPhase();
    const auto m = e.modulationStep();
    EXPECT_EQ (m.extraDelay, 0.0);
    EXPECT_EQ (m.levelFactor, 1.0f);
    EXPECT_EQ (e.getLfoPhase(), phase);
}

TEST (TapeModulation, NormalisedNoiseHasUnitRms)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const float norm = qv::DelayEngine::measureNoiseNorm (fs);
        // Independent noise through the same filters, from another seed.
        const auto tape = Engine::makeMachine (qv::Mode::Tape, fs);
        TapeNoise source { 0xdeadbeefu };
        double sum = 0;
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
    qv::DelayEngine engine;
    engine.prepare (kFs);
    engine.selectMachine (Mode::Tape, 0.0f);
    const auto tape = qv::DelayEngine::makeMachine (Mode::Tape, kFs);

    // The modulation of the design, with both sines evaluated directly every sample.
    double phase = 0, drift = 0;
    TapeNoise noiseSource { qv::kModulationSeed };
    double worstDelay = 0, worstLevel = 0;
    for (int n = 0; n < (int) kFs * 60; ++n)
    {
        phase += 2.0 * M_PI * tape.flutterHz / kFs;
        if (phase > 2.0 * M_PI)
            phase -= 2.0 * M_PI;
        const float noise = noiseSource.next (tape);
        const double mod = tape.flutterDepth * std::sin (phase) + tape.secondDepth * std::sin (2.0 * phase + tape.secondPhase)
                           + tape.noiseDepth * (double) engine.getNoiseNorm() * (double) noise;
        drift = drift * (1.0 - 1.0 / kFs) - mod / 100.0;

        const auto step = engine.modulationStep();
        worstDelay = std::max (worstDelay, std::abs (step.extraDelay - drift));
        worstLevel = std::max (worstLevel, (double) std::abs (step.levelFactor - (float) (1.0 - tape.ampDepth * mod)));
    }
    EXPECT_EQ (engine.getLfoPhase(), phase);
    EXPECT_LT (worstDelay, 1e-9);  // samples; the drift itself reaches tens of samples
    EXPECT_LE (worstLevel, 1.2e-7);  // one float step near 1
}
