// The built LV2 binary driven through lilv as a host drives it: instantiation whatever the host's
// options, runs of any length, control ports reaching the parameters, and the state, including
// one saved by the earlier LV2 build (tests/fixtures/lv2-juce-state).
#include "AllocationCounter.h"
#include "Lv2TestHost.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace lv2test;

std::vector<float> impulseThenSilence (int length)
{
    std::vector<float> in ((size_t) length, 0.0f);
    in[0] = 1.0f;
    return in;
}

double energyAfter (const std::vector<float>& out, int from)
{
    double e = 0.0;
    for (size_t i = (size_t) from; i < out.size(); ++i)
        e += (double) out[i] * out[i];
    return e;
}

float parameterIn (const juce::MemoryBlock& state, const char* id)
{
    QuorvelProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    auto* p = processor.parameters().getParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : std::nanf ("");
}
} // namespace

// Every way a host may pass its block lengths, and none at all, gives a working instance; runs
// of one sample (lv2apply), of the maximum, and longer than the options promised all give the
// same echoes.
TEST (Lv2Plugin, InstantiatesAndRunsWhateverTheHostsOptions)
{
    for (const auto options : { Options::int8, Options::int4, Options::long8, Options::none, Options::odd })
    {
        SCOPED_TRACE ((int) options);
        std::vector<float> reference;
        for (const int runLength : { 512, 1, 4096 })
        {
            Host host (options);
            ASSERT_NE (host.plugin, nullptr) << "no " << JucePlugin_LV2URI << " in " << QUORVEL_LV2_BUNDLE;
            ASSERT_NE (host.instance, nullptr);
            host.control ("sync") = 0.0f;
            host.control ("timeL") = host.control ("timeR") = 50.0f;
            host.control ("mode") = 2.0f;  // Digital: no wow, so runs of any length agree
            const auto out = host.process (impulseThenSilence (12000), runLength);
            for (const float v : out)
                ASSERT_TRUE (std::isfinite (v));
            EXPECT_GT (energyAfter (out, 1000), 1.0e-4) << "no echoes in runs of " << runLength;
            if (reference.empty())
                reference = out;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR (out[i], reference[i], 1.0e-5f) << "runs of " << runLength << " differ at " << i;
        }
    }
}

// Control ports reach the parameters on the next run, and the host's bypass passes the dry signal.
TEST (Lv2Plugin, ControlPortsAndBypassReachTheProcessor)
{
    Host host (Options::int4);
    ASSERT_NE (host.instance, nullptr);
    host.control ("mix") = 0.0f;
    host.process (std::vector<float> (4096, 0.0f), 512);
    EXPECT_FLOAT_EQ (parameterIn (host.savedState(), "mix"), 0.0f);

    host.control ("mix") = 100.0f;
    host.control ("timeL") = 123.0f;
    host.control ("mode") = 1.0f;
    host.process (std::vector<float> (512, 0.0f), 512);
    const auto state = host.savedState();
    EXPECT_FLOAT_EQ (parameterIn (state, "mix"), 100.0f);
    EXPECT_FLOAT_EQ (parameterIn (state, "timeL"), 123.0f);
    EXPECT_FLOAT_EQ (parameterIn (state, "mode"), 1.0f);

    // Bypassed (lv2:enabled 0), after the fade the output is the input.
    host.control ("enabled") = 0.0f;
    host.process (std::vector<float> (9600, 0.0f), 512);
    std::vector<float> ramp (512);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * (float) i;
    const auto out = host.process (ramp, 512);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], ramp[i], 1.0e-6f) << i;
}

// Moving every control port each run allocates nothing on the audio thread.
TEST (Lv2Plugin, RunAllocatesNothing)
{
    Host host (Options::int8);
    ASSERT_NE (host.instance, nullptr);
    host.process (std::vector<float> (4096, 0.1f), 512);
    qvtest::AllocationCounter counter;
    for (int run = 0; run < 8; ++run)
    {
        host.control ("mix") = 10.0f * (float) run;
        host.control ("timeL") = 100.0f + (float) run;
        host.control ("enabled") = (float) (run % 2);
        lilv_instance_run (host.instance, 512);
    }
    EXPECT_EQ (counter.allocations(), 0u);

    // The counter sees the binary's own allocations: saving a state makes some.
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (host.instance, LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    const qvtest::AllocationCounter saving;
    state->save (lilv_instance_get_handle (host.instance),
                 [] (LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) { return LV2_STATE_SUCCESS; }, nullptr,
                 LV2_STATE_IS_POD, nullptr);
    EXPECT_GT (saving.allocations(), 0u);
}

// A state saved by the LV2 build that used JUCE's wrapper (drawn curves and pitch steps, Digital,
// mix 73.5, free times, ping-pong) loads whole. The state decides the parameters: the ports,
// still at the host's defaults, do not undo it, while a port moved afterwards does apply.
TEST (Lv2Plugin, StateSavedByTheEarlierBuildLoads)
{
    const auto fixture = juce::File (QUORVEL_TEST_FIXTURES).getChildFile ("lv2-juce-state/state.ttl");
    Host host (Options::int4);
    ASSERT_NE (host.instance, nullptr);
    host.process (std::vector<float> (512, 0.0f), 512);
    ASSERT_TRUE (host.restoreFile (fixture)) << fixture.getFullPathName();
    host.process (std::vector<float> (512, 0.0f), 512);

    const auto state = host.savedState();
    QuorvelProcessor loaded;
    loaded.setStateInformation (state.getData(), (int) state.getSize());
    const auto drawn = loaded.drawnData();
    EXPECT_NEAR (drawn.curveL[10], std::abs (std::sin (10 * 0.21)), 1.0e-4);
    EXPECT_NEAR (drawn.curveR[127], 0.0f, 1.0e-4);
    EXPECT_EQ (drawn.pitchL[3], 3);
    EXPECT_EQ (drawn.pitchR[5], -2);
    const std::map<const char*, float> values { { "mode", 2.0f }, { "mix", 73.5f }, { "sync", 0.0f }, { "timeL", 230.0f },
                                                { "timeR", 310.0f }, { "pingPong", 1.0f }, { "repeatsL", 12.0f },
                                                { "pre2Gain", -6.5f }, { "post3On", 1.0f } };
    for (const auto& [id, value] : values)
        EXPECT_FLOAT_EQ (parameterIn (state, id), value) << id;

    host.control ("mix") = 20.0f;
    host.process (std::vector<float> (512, 0.0f), 512);
    EXPECT_FLOAT_EQ (parameterIn (host.savedState(), "mix"), 20.0f);
    EXPECT_FLOAT_EQ (parameterIn (host.savedState(), "timeL"), 230.0f);
}

// The host's tempo reaches tempo sync through time:Position: the default dotted 1/8 is 375 ms at
// 120 bpm (no position: the processor's own default) and 750 ms at 60 bpm.
TEST (Lv2Plugin, TempoFromTheHostsPositionSetsSyncedTimes)
{
    for (const float bpm : { 0.0f, 60.0f })
    {
        Host host (Options::int4);
        ASSERT_NE (host.instance, nullptr);
        host.control ("mode") = 2.0f;
        if (bpm > 0.0f)
            host.sendPosition (bpm, 1.0f);
        const auto out = host.process (impulseThenSilence (40000), 512);
        const int expected = bpm > 0.0f ? 36000 : 18000;
        const auto loudest = std::max_element (out.begin() + 1000, out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_NEAR ((double) (loudest - out.begin()), expected, 200.0) << bpm << " bpm";
    }
}
