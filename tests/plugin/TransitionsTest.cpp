#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"
#include "PlayHeadSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

// What a musician hears when something changes: automation, switches, the host's bypass and the
// start of playback must never step the output.
namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr int kChangeAt = 49152;  // ~1.02 s, a whole number of 32- and 512-sample blocks: echoes ring
constexpr int kSettle = 14400;    // 0.3 s: every ramp and fade is over
constexpr int kLength = kChangeAt + 2 * kSettle;

/** 440 Hz left and 660 Hz right at half scale. */
juce::AudioBuffer<float> sines (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        b.setSample (0, i, 0.5f * (float) std::sin (2.0 * kPi * 440.0 * i / kRate));
        b.setSample (1, i, 0.5f * (float) std::sin (2.0 * kPi * 660.0 * i / kRate));
    }
    return b;
}

std::unique_ptr<QuorvelProcessor> preparedProcessor (int block)
{
    auto p = std::make_unique<QuorvelProcessor>();
    p->prepareToPlay (kRate, block);
    return p;
}

/** Runs `input` through in blocks; `beforeBlock (start)` may change the processor first, and
    `bypassedAt (start)` picks the host's bypass for that block. */
juce::AudioBuffer<float> render (QuorvelProcessor& p, const juce::AudioBuffer<float>& input, int block,
                                 const std::function<void (int)>& beforeBlock = {},
                                 const std::function<bool (int)>& bypassedAt = {})
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = std::min (block, out.getNumSamples() - start);
        if (beforeBlock)
            beforeBlock (start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        if (bypassedAt && bypassedAt (start))
            p.processBlockBypassed (view, midi);
        else
            p.processBlock (view, midi);
    }
    return out;
}

/** The largest |first difference| (order 1: a step) or |second difference| (order 2: the
    curvature a click shows as) over [from, to). */
float largestDifference (const juce::AudioBuffer<float>& b, int order, int from, int to)
{
    float largest = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = std::max (from, 2); i < to; ++i)
        {
            const float d = order == 1 ? x[i] - x[i - 1] : x[i] - 2.0f * x[i - 1] + x[i - 2];
            largest = std::max (largest, std::abs (d));
        }
    }
    return largest;
}

bool identicalFrom (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c) + from, b.getReadPointer (c) + from,
                         sizeof (float) * (size_t) (a.getNumSamples() - from)) != 0)
            return false;
    return true;
}

/** Steady before and after, no worse at the change than the signal's own movement plus the
    curvature one ramp or fade step adds (about the output's peak over the fade's length). */
void expectNoStepAtTheChange (const juce::AudioBuffer<float>& out, int fadeSamples)
{
    const float own = std::max (largestDifference (out, 2, kChangeAt - kSettle, kChangeAt),
                                largestDifference (out, 2, kChangeAt + kSettle, kLength));
    const float ownStep = std::max (largestDifference (out, 1, kChangeAt - kSettle, kChangeAt),
                                    largestDifference (out, 1, kChangeAt + kSettle, kLength));
    const float peak = out.getMagnitude (0, kLength);
    const float oneFadeStep = 2.0f * peak / (float) fadeSamples;
    const float atChange = largestDifference (out, 2, kChangeAt - 4, kChangeAt + kSettle);
    const float stepAtChange = largestDifference (out, 1, kChangeAt - 4, kChangeAt + kSettle);
    EXPECT_LE (atChange, own + oneFadeStep) << "curvature " << atChange / own << " times its own";
    EXPECT_LE (stepAtChange, ownStep + oneFadeStep);
}
} // namespace

TEST (Transitions, ControlsAndSwitchesNeverStepTheOutput)
{
    using Set = std::vector<std::pair<const char*, float>>;
    struct Case
    {
        const char* what;
        Set before, after;
        int fadeSamples;        // of the ramp or fade that carries the change
        bool settlesLikeATwin;  // the settled output equals a processor set that way all along
    };
    const int ramp = (int) (qv::kControlRampSeconds * kRate);
    const int colorSteps = ramp / qv::kColorStepSamples;
    const int fade = (int) (qv::kSwitchFadeSeconds * kRate);
    const Case cases[] {
        { "mix 0 to 100 %", { { "mix", 0 } }, { { "mix", 100 } }, ramp, true },
        { "color 0 to 100 %, Analog", { { "mode", 1 } }, { { "color", 100 } }, colorSteps, false },
        { "duck 0 to 100 %", { { "mix", 100 } }, { { "duck", 100 } }, ramp, false },
        { "width 100 to 0 %", { { "mix", 100 }, { "spread", 2 } }, { { "width", 0 } }, ramp, true },
        { "imager on at 200 %", { { "mix", 100 }, { "width", 200 } }, { { "imager", 1 } }, fade, false },
        { "mode Digital to Analog", { { "mode", 2 } }, { { "mode", 1 } }, fade, false },
        { "ping pong on", { { "mix", 100 } }, { { "pingPong", 1 } }, fade, false },
        { "spread type 0 to 2", { { "mix", 100 } }, { { "spread", 2 } }, fade, false },
    };

    const auto input = sines (kLength);
    for (int block : { 32, 512 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << ", blocks of " << block);
            auto changed = preparedProcessor (block);
            auto twin = preparedProcessor (block);
            for (const auto& [id, value] : c.before)
            {
                set (*changed, id, value);
                set (*twin, id, value);
            }
            for (const auto& [id, value] : c.after)
                set (*twin, id, value);

            const auto out = render (*changed, input, block, [&] (int start)
            {
                if (start == kChangeAt)
                    for (const auto& [id, value] : c.after)
                        set (*changed, id, value);
            });
            expectNoStepAtTheChange (out, c.fadeSamples);
            if (c.settlesLikeATwin)
            {
                EXPECT_TRUE (identicalFrom (out, render (*twin, input, block), kChangeAt + kSettle));
            }
        }
}

// Once the mix has moved to 0 the output is the input, bit for bit.
TEST (Transitions, MixBackToZeroSettlesOnTheInputExactly)
{
    for (int block : { 32, 512 })
    {
        SCOPED_TRACE (block);
        auto p = preparedProcessor (block);
        set (*p, "mix", 100);
        const auto input = sines (kLength);
        const auto out = render (*p, input, block, [&] (int start) { if (start == kChangeAt) set (*p, "mix", 0); });
        expectNoStepAtTheChange (out, (int) (qv::kControlRampSeconds * kRate));
        EXPECT_TRUE (identicalFrom (out, input, kChangeAt + (int) (qv::kControlRampSeconds * kRate)));
    }
}

// The repeats keep running while bypassed, so whatever happens to the bypass, the output after it
// is exactly what a processor that was never bypassed gives, and while bypassed it is the input.
TEST (Transitions, BypassFadesAndLeavesTheTrainRunning)
{
    struct Case
    {
        const char* what;
        std::function<bool (int start)> bypassed;
        bool endsBypassed;
    };
    const Case cases[] {
        { "bypass on", [] (int start) { return start >= kChangeAt; }, true },
        { "bypass off", [] (int start) { return start < kChangeAt; }, false },
        { "on and off within one block", [] (int start) { return start == kChangeAt; }, false },
    };

    const auto input = sines (kLength);
    for (int block : { 32, 512 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << ", blocks of " << block);
            auto p = preparedProcessor (block);
            auto twin = preparedProcessor (block);
            const auto out = render (*p, input, block, {}, c.bypassed);
            // Bypassed from the first block, the output starts as the input: the change is the
            // only movement to look at.
            expectNoStepAtTheChange (out, (int) (qv::kBypassFadeSeconds * kRate));
            EXPECT_TRUE (identicalFrom (out, c.endsBypassed ? input : render (*twin, input, block), kChangeAt + kSettle));
        }
}

// An impulse at 0.25 s, bypassed from 0.5 s to 1.5 s (Digital, 375 ms): after the bypass the
// train goes on where it is due, 0.25 s + k × 375 ms, and nothing frozen plays late.
TEST (Transitions, LeavingBypassReplaysNoFrozenEchoes)
{
    constexpr int block = 512;
    constexpr int echo = 18000;
    juce::AudioBuffer<float> input (2, 3 * 48000);
    input.clear();
    input.setSample (0, 12000, 1.0f);
    input.setSample (1, 12000, 1.0f);

    auto p = preparedProcessor (block);
    auto twin = preparedProcessor (block);
    for (auto* u : { p.get(), twin.get() })
    {
        set (*u, "mode", 2);
        set (*u, "mix", 100);
    }
    const auto out = render (*p, input, block, {}, [] (int start) { return start >= 24000 && start < 72000; });
    const auto reference = render (*twin, input, block);

    const int fadedIn = 72192 + (int) (qv::kBypassFadeSeconds * kRate);  // the first block after, plus the fade
    EXPECT_TRUE (identicalFrom (out, reference, fadedIn));
    for (int i = 72192; i < out.getNumSamples(); ++i)
    {
        if (std::abs (out.getSample (0, i)) > 1e-4f)
        {
            ASSERT_EQ ((i - 12000) % echo, 0) << "an echo off the grid at sample " << i;
        }
    }
    EXPECT_GT (std::abs (out.getSample (0, 12000 + 4 * echo)), 0.01f);  // the train does go on
}

// A render must not depend on how long the host sat stopped before playback started.
TEST (Transitions, TapeRenderIsTheSameHoweverLongTheHostWasStopped)
{
    constexpr int block = 512;
    const auto music = sines (2 * 48000);
    juce::AudioBuffer<float> outputs[2];
    const int stoppedSamples[] { 14400, 81600 };  // 0.3 s and 1.7 s
    for (int k = 0; k < 2; ++k)
    {
        auto p = preparedProcessor (block);
        TestPlayHead head;
        p->setPlayHead (&head);
        set (*p, "mode", 0);
        set (*p, "mix", 100);

        head.playing = false;
        juce::AudioBuffer<float> silence (2, stoppedSamples[k]);
        silence.clear();
        render (*p, silence, block);

        head.playing = true;
        outputs[k] = render (*p, music, block);
        p->setPlayHead (nullptr);
    }
    EXPECT_TRUE (identicalFrom (outputs[0], outputs[1], 0));
}

// Stopping and starting again while echoes still ring leaves the modulation alone: the output is
// exactly that of a processor whose transport never stopped, so no read point jumps.
TEST (Transitions, RestartOverRingingEchoesKeepsTheModulationRunning)
{
    constexpr int block = 512;
    auto input = sines (3 * 48000);
    input.clear (48000, 24000);  // a half-second pause, stopped in one run, playing in the other

    juce::AudioBuffer<float> outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        auto p = preparedProcessor (block);
        TestPlayHead head;
        p->setPlayHead (&head);
        set (*p, "mode", 0);
        set (*p, "mix", 100);
        const bool stops = k == 1;
        outputs[k] = render (*p, input, block, [&] (int start) { head.playing = ! (stops && start >= 48128 && start < 72192); });
        p->setPlayHead (nullptr);
    }
    EXPECT_TRUE (identicalFrom (outputs[0], outputs[1], 0));
}
