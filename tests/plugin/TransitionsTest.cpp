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

using Settings = std::vector<std::pair<const char*, float>>;

std::unique_ptr<QuorvelProcessor> processorWith (int block, const Settings& settings)
{
    auto p = preparedProcessor (block);
    for (const auto& [id, value] : settings)
        set (*p, id, value);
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

/** The output of a processor set up with `before` that gets `after` at kChangeAt, and that of
    its twin, set up with both from the start (rendered only when asked for). */
struct ChangeAndTwin
{
    juce::AudioBuffer<float> changed, twin;
};

ChangeAndTwin renderChangeAndTwin (const juce::AudioBuffer<float>& input, int block, const Settings& before,
                                   const Settings& after, bool renderTwin = true)
{
    auto changed = processorWith (block, before);
    auto twin = processorWith (block, before);
    for (const auto& [id, value] : after)
        set (*twin, id, value);

    ChangeAndTwin outputs;
    outputs.changed = render (*changed, input, block, [&] (int start)
    {
        if (start == kChangeAt)
            for (const auto& [id, value] : after)
                set (*changed, id, value);
    });
    if (renderTwin)
        outputs.twin = render (*twin, input, block);
    return outputs;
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
    struct Case
    {
        const char* what;
        Settings before, after;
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
            const auto outputs = renderChangeAndTwin (input, block, c.before, c.after, c.settlesLikeATwin);
            expectNoStepAtTheChange (outputs.changed, c.fadeSamples);
            if (c.settlesLikeATwin)
            {
                EXPECT_TRUE (identicalFrom (outputs.changed, outputs.twin, kChangeAt + kSettle));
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

namespace
{
constexpr int kEcho = 18000;  // 375 ms

/** The sines, faded in over 20 ms so that their start rings in no repeat. */
juce::AudioBuffer<float> fadedInSines (int samples)
{
    auto b = sines (samples);
    const int fade = (int) (0.02 * kRate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < std::min (fade, samples); ++i)
            b.setSample (c, i, b.getSample (c, i) * (float) (0.5 - 0.5 * std::cos (kPi * i / fade)));
    return b;
}

/** Both channels' content above 6 kHz (a fourth-order Butterworth high pass). */
juce::AudioBuffer<float> treble (const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> h (b);
    const double w0 = 2.0 * kPi * 6000.0 / kRate, cw = std::cos (w0);
    for (int c = 0; c < h.getNumChannels(); ++c)
        for (double q : { 0.5412, 1.3066 })
        {
            const double alpha = std::sin (w0) / (2.0 * q), a0 = 1.0 + alpha;
            const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            float* x = h.getWritePointer (c);
            for (int i = 0; i < h.getNumSamples(); ++i)
            {
                const double y = b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = x[i], y2 = y1, y1 = y;
                x[i] = (float) y;
            }
        }
    return h;
}

/** The largest RMS over both channels of `window` samples from any multiple of it in [from, to). */
double largestLevel (const juce::AudioBuffer<float>& h, int window, int from, int to)
{
    double largest = 0.0;
    for (int start = from; start + window <= to; start += window)
    {
        double sum = 0.0;
        for (int c = 0; c < h.getNumChannels(); ++c)
            for (int i = start; i < start + window; ++i)
                sum += (double) h.getSample (c, i) * h.getSample (c, i);
        largest = std::max (largest, std::sqrt (sum / window / h.getNumChannels()));
    }
    return largest;
}
} // namespace

// A switch changes what the repeats are (a new machine, a new routing, new offsets). Faded only
// where it is heard, the step would still go into what each repeat writes on, and every later
// repeat would play it back as a tick: around each of them the output curves no more than with
// the final setting from the start, and once the train has passed it is that render.
TEST (Transitions, SwitchesLeaveNoTraceInLaterRepeats)
{
    struct Case
    {
        const char* what;
        Settings before, after;
        bool settlesLikeATwin;  // false where the tape's wow starts at another phase
    };
    const Case cases[] {
        { "mode Tape to Digital", { { "mode", 0 } }, { { "mode", 2 } }, true },
        { "mode Analog to Digital", { { "mode", 1 } }, { { "mode", 2 } }, true },
        { "mode Digital to Tape", { { "mode", 2 } }, { { "mode", 0 } }, false },
        { "ping pong on", {}, { { "pingPong", 1 } }, true },
        { "spread type 0 to 2", {}, { { "spread", 2 } }, true },
    };
    const Settings common { { "sync", 0 }, { "timeL", 375 }, { "mix", 100 } };
    const int length = kChangeAt + 9 * kEcho;
    const auto input = fadedInSines (length);
    for (int block : { 32, 512 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << ", blocks of " << block);
            // What a case sets before the change, it sets again after it.
            Settings before = common;
            before.insert (before.end(), c.before.begin(), c.before.end());
            const auto outputs = renderChangeAndTwin (input, block, before, c.after);
            const auto& out = outputs.changed;
            const auto& reference = outputs.twin;

            for (int repeat = 1; repeat <= 4; ++repeat)
            {
                // The spread puts the right train's repeat up to 80 ms after the left one's.
                const int from = kChangeAt + repeat * kEcho - 480, to = from + 480 + 4800;
                const float curvature = largestDifference (out, 2, from, to);
                const float own = largestDifference (reference, 2, from, to);
                EXPECT_LE (curvature, 3.0f * own) << "repeat " << repeat << ": " << curvature / own << " times";
            }
            if (c.settlesLikeATwin)
            {
                const int settled = kChangeAt + 8 * kEcho;
                float largestGap = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = settled; i < length; ++i)
                        largestGap = std::max (largestGap, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
                EXPECT_LT (largestGap, 1e-4f * reference.getMagnitude (settled, length - settled));
            }
        }
}

// A new delay time glides tape-like, but the read speed moves smoothly: neither the step of a
// clicked value nor its way back clicks, in any mode, linked or not, free or synced (1/8 to 1/4
// dotted at 120 bpm: 375 to 750 ms). The read speed itself is checked on the engine.
TEST (Transitions, SteppedDelayTimesBendWithoutAClick)
{
    struct Change
    {
        const char* what;
        Settings base, there, back;
    };
    const Change changes[] {
        { "free 375 to 500 ms and back", { { "sync", 0 }, { "timeL", 375 } }, { { "timeL", 500 } }, { { "timeL", 375 } } },
        { "synced 1/8 to 1/4 and back", { { "sync", 1 }, { "divisionL", 3 } }, { { "divisionL", 4 } }, { { "divisionL", 3 } } },
    };
    constexpr int block = 512;
    const int there = kChangeAt, back = 2 * kChangeAt, length = 3 * kChangeAt;
    const auto input = fadedInSines (length);
    for (const auto& change : changes)
        for (int mode : { 0, 1, 2 })
            for (bool linked : { true, false })
            {
                SCOPED_TRACE (testing::Message() << change.what << ", mode " << mode << (linked ? ", linked" : ", unlinked"));
                auto p = processorWith (block, change.base);
                set (*p, "mode", (float) mode);
                set (*p, "mix", 100);
                set (*p, "linkTime", linked ? 1.0f : 0.0f);
                const auto out = render (*p, input, block, [&] (int start)
                {
                    for (const auto& [id, value] : start == there ? change.there : start == back ? change.back : Settings {})
                        set (*p, id, value);
                });

                // A kink in the read speed clicks at once, across the band. The bend that follows
                // is the glide itself: a shorter time raises the repeats' pitch for a while, and
                // their treble with it, within milliseconds for a long step. So the click is
                // looked for in the 2.5 ms either side of the change.
                const auto high = treble (out);
                constexpr int window = 120;
                const double elsewhere = largestLevel (high, window, kEcho + 4800, there);
                for (int at : { there, back })
                {
                    const double atTheChange = largestLevel (high, window, at - window, at + window);
                    EXPECT_LE (atTheChange, 4.0 * elsewhere) << "at " << at << ": " << atTheChange / elsewhere << " times";
                }
            }
}

// The Imager acts on the repeats as they are heard, not on what they write on: switching it
// fades what is heard alone, and the repeats after the fade are those of a render with the
// Imager on from the start (a faded write would replay the fade's dip in every later repeat).
TEST (Transitions, ImagerSwitchLeavesTheLinesAlone)
{
    const Settings common { { "sync", 0 }, { "timeL", 375 }, { "mix", 100 }, { "width", 200 } };
    const int length = kChangeAt + 3 * kEcho;
    const auto input = fadedInSines (length);
    for (int block : { 32, 512 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << block);
        const auto outputs = renderChangeAndTwin (input, block, common, { { "imager", 1 } });
        const auto& out = outputs.changed;
        const auto& reference = outputs.twin;
        for (int repeat = 1; repeat <= 2; ++repeat)
        {
            const int from = kChangeAt + repeat * kEcho - 480, to = from + 480 + 2400;
            float largestGap = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < to; ++i)
                    largestGap = std::max (largestGap, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
            EXPECT_LT (largestGap, 1e-3f * reference.getMagnitude (from, to - from)) << "repeat " << repeat;
        }
    }
}
