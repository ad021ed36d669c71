/*
 * Checks how the processor turns parameters, tempo and bus layout into a delay setup, and what it
 * reports to a host. Nothing here is prepared or processes audio: the tests change parameters,
 * tempo, layout or drawn data, then read the answer straight back. Most cases build a new
 * processor, so a setting that isn't mentioned has its default. The tail test goes one step
 * further and feeds the setup to the timing plan, to find when the last repeat would sound.
 */
#include "plugin/PluginProcessor.h"
#include "dsp/RepeatTimes.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row of the setup table: the parameters to change, the host tempo, and the time and repeat
// count expected on each side.
struct SetupCase
{
    const char* what;
    std::vector<std::pair<const char*, float>> values;
    double bpm;
    double leftMs;
    int leftRepeats;
    double rightMs;
    int rightRepeats;
};
} // namespace

// Both limits show in the numbers. At 30 BPM a beat is 2000 ms, so a dotted whole note would be
// 12000 ms; it is cut to 8000 ms, and 20 s then holds 2 whole repeats, not 2.5. A right time of
// 1500 ms gives 13 by the same rounding down. With linkTime left on, divisionR has no effect and
// the right side keeps 375 ms.
TEST (Processor, CurrentSetupCases)
{
    const SetupCase cases[] {
        { "defaults at 120 BPM", {}, 120.0, 375.0, 7, 375.0, 7 },
        { "free 2000 ms, 64 repeats limited by 20 s", { { "sync", 0 }, { "timeL", 2000 }, { "repeatsL", 64 } }, 120.0, 2000.0, 10, 2000.0, 10 },
        { "30 BPM, 1/1 dotted hits the 8000 ms limit", { { "divisionL", 6 }, { "repeatsL", 64 } }, 30.0, 8000.0, 2, 8000.0, 2 },
        { "tempo 0 treated as 1 BPM", {}, 0.0, 8000.0, 2, 8000.0, 2 },
        { "triplet 1/16 at 100 BPM", { { "timing", 2 }, { "divisionL", 2 } }, 100.0, 100.0, 7, 100.0, 7 },
        { "linked time, own repeats", { { "linkFeedback", 0 }, { "repeatsR", 20 }, { "divisionR", 0 } }, 120.0, 375.0, 7, 375.0, 20 },
        { "repeatsR below one gives one", { { "linkFeedback", 0 }, { "repeatsR", 0.4f } }, 120.0, 375.0, 7, 375.0, 1 },
        { "unlinked free times", { { "sync", 0 }, { "linkTime", 0 }, { "timeL", 100 }, { "timeR", 1500 }, { "repeatsL", 30 } }, 120.0, 100.0, 30, 1500.0, 13 },
        { "unlinked synced divisions", { { "linkTime", 0 }, { "divisionR", 4 }, { "timing", 0 } }, 120.0, 250.0, 7, 500.0, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A processor for each row, so that no parameter carries over from the row before.
        QuorvelProcessor p;
        for (const auto& [id, value] : c.values)
            set (p, id, value);
        p.setTempo (c.bpm);
        const auto setup = p.currentSetup();
        // Times are derived in floating point and get a tiny tolerance; repeat counts must match
        // exactly.
        EXPECT_NEAR (setup.left.ms, c.leftMs, 1e-9);
        EXPECT_EQ (setup.left.repeats, c.leftRepeats);
        EXPECT_NEAR (setup.right.ms, c.rightMs, 1e-9);
        EXPECT_EQ (setup.right.repeats, c.rightRepeats);
    }
}

// The spread parameter is a choice, not a time: index 2 means 20 ms. The stereo flag comes from
// the bus layout, so it changes without a parameter being touched.
TEST (Processor, SetupFlagsFollowParametersAndBuses)
{
    QuorvelProcessor p;
    auto setup = p.currentSetup();
    EXPECT_FALSE (setup.pingPong);
    EXPECT_TRUE (setup.stereo);
    EXPECT_EQ (setup.spreadMs, 0.0);

    set (p, "pingPong", 1);
    set (p, "spread", 2);
    setup = p.currentSetup();
    EXPECT_TRUE (setup.pingPong);
    EXPECT_EQ (setup.spreadMs, 20.0);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    EXPECT_FALSE (p.currentSetup().stereo);
}

TEST (Processor, DefaultCurveFallsFromUnityToMinusSixtyDb)
{
    const auto curve = QuorvelProcessor::defaultCurve();
    EXPECT_FLOAT_EQ (curve[0], 1.0f);
    EXPECT_NEAR (20.0 * std::log10 (curve[127]), -60.0, 1e-4);
    // Here x is about 0.197, so the slope of -35 dB per unit gives about -6.9 dB, a gain near
    // 0.45.
    const double x = 25.0 / 127.0;  // still on the first slope
    EXPECT_NEAR (curve[25], std::pow (10.0, -35.0 * x / 20.0), 1e-6);
    for (size_t i = 1; i < curve.size(); ++i)
        EXPECT_LT (curve[i], curve[i - 1]);

    QuorvelProcessor p;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_EQ (p.drawnData().curveL[i], curve[i]);
        EXPECT_EQ (p.drawnData().curveR[i], curve[i]);
    }
    // The OR is zero only when both sides are zero, so one comparison covers the two.
    for (size_t i = 0; i < qv::kPitchSteps; ++i)
        EXPECT_EQ (p.drawnData().pitchL[i] | p.drawnData().pitchR[i], 0);
}

// Channel 0 writes the left side, 1 the right and -1 both; 2 is ignored. A side that wasn't chosen
// must still hold its defaults.
TEST (Processor, SetCurveAndPitchClampAndChooseChannels)
{
    // The ramp runs from -0.5 to 1.5, so points up to 31 clamp to 0 and those from 96 on clamp to
    // 1.
    QuorvelProcessor::Curve values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = -0.5f + 2.0f * (float) i / 127.0f;
    QuorvelProcessor::Steps steps {};
    // Starts at -32, so the first eight steps clamp to -24.
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = (int) i - 32;

    const auto original = QuorvelProcessor::defaultCurve();
    struct Case { int channel; bool left, right; };
    for (const auto c : { Case { 0, true, false }, Case { 1, false, true }, Case { -1, true, true }, Case { 2, false, false } })
    {
        SCOPED_TRACE (c.channel);
        QuorvelProcessor p;
        p.setCurve (values, c.channel);
        p.setPitch (steps, c.channel);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const float clamped = juce::jlimit (0.0f, 1.0f, values[i]);
            EXPECT_EQ (p.drawnData().curveL[i], c.left ? clamped : original[i]);
            EXPECT_EQ (p.drawnData().curveR[i], c.right ? clamped : original[i]);
        }
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const int clamped = juce::jlimit (-24, 24, steps[i]);
            EXPECT_EQ (p.drawnData().pitchL[i], c.left ? clamped : 0);
            EXPECT_EQ (p.drawnData().pitchR[i], c.right ? clamped : 0);
        }
    }
}

TEST (Processor, HostAnswers)
{
    QuorvelProcessor p;
    EXPECT_EQ (p.getName(), "Quorvel");
    EXPECT_EQ (p.getTailLengthSeconds(), qv::kTailSeconds);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    // The programs are the factory bank (PresetLoadTest); a new instance sounds as the first.
    EXPECT_GT (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.parameters().state.getType().toString(), "Quorvel");

    // The reported tail is a constant and must not move with the settings.
    set (p, "pingPong", 1);
    set (p, "repeatsL", 64);
    EXPECT_EQ (p.getTailLengthSeconds(), qv::kTailSeconds);
}

// A host stops processing after the tail; no repeat any setting can make may come later, and the
// latest ones (a 20 s train at the widest spread) come close to it.
TEST (Processor, TailCoversTheLongestTrain)
{
    QuorvelProcessor p;
    set (p, "sync", 0);
    set (p, "linkTime", 0);
    set (p, "linkFeedback", 0);
    set (p, "spread", 2);
    double latestMs = 0.0;
    for (const bool pingPong : { false, true })
        for (const float ms : { 1.0f, 20.0f, 100.0f, 313.0f, 317.5f, 2000.0f, 6666.0f, 8000.0f })
            for (const float msR : { ms, 0.5f * ms, 1.9f * ms })
            {
                set (p, "pingPong", pingPong ? 1.0f : 0.0f);
                set (p, "timeL", ms);
                set (p, "timeR", msR);
                // Above 312.5 ms, 64 repeats no longer fit in 20 s: 313 ms leaves room for 63.
                set (p, "repeatsL", 64);
                set (p, "repeatsR", 64);
                const auto s = p.currentSetup();
                // Uses the setup as read back, with its limits already applied, and includes the
                // spread offset.
                const double last = qv::lastRepeatMs (qv::timingPlan (s.left, s.right, s.pingPong, s.stereo, s.spreadMs), s.left, s.right);
                EXPECT_LE (last, 1000.0 * p.getTailLengthSeconds()) << ms << " / " << msR << " ms, ping-pong " << pingPong;
                latestMs = std::max (latestMs, last);
            }
    // Without this lower bound, trains that came out too short would pass unnoticed.
    EXPECT_GT (latestMs, 20900.0);  // 313 ms: the last right repeat at 20.96 s
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    QuorvelProcessor p;
    struct Case { Set in, out; bool ok; };
    const Case cases[] {
        { Set::mono(), Set::mono(), true },        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },     { Set::stereo(), Set::mono(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false }, { Set::create5point1(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks about a layout and doesn't apply it, so one processor serves every case.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " > " << c.out.getDescription();
    }
}
