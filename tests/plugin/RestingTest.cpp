#include "AllocationCounter.h"
#include "ParameterSupport.h"
#include "plugin/PluginProcessor.h"
#include "dsp/DelayEngine.h"
#include "../tools/render/PluckGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// A silent instance rests, and what it plays after a silence depends only on the sound since.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

using Settings = std::function<void (QuorvelProcessor&)>;

std::unique_ptr<QuorvelProcessor> preparedProcessor (const Settings& settings)
{
    auto p = std::make_unique<QuorvelProcessor>();
    p->prepareToPlay (kRate, kBlock);
    settings (*p);
    return p;
}

/** Runs `input` through in host blocks of kBlock, the queues drained as an editor would. */
void render (QuorvelProcessor& p, juce::AudioBuffer<float>& input)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += kBlock)
    {
        const int n = std::min (kBlock, input.getNumSamples() - start);
        juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), input.getNumChannels(), start, n);
        p.processBlock (view, midi);
        p.preAnalyzer().drain ([] (const float*, int) {});
        p.postAnalyzer().drain ([] (const float*, int) {});
        p.scope().drain ([] (const ScopeEntry&) {});
    }
}

/** `silence` samples of nothing, then the plucked phrase with room for its echoes. */
juce::AudioBuffer<float> phraseAfter (int silence)
{
    const auto phrase = PluckGenerator::make (kRate);
    const int tail = (int) (3.0 * kRate);
    juce::AudioBuffer<float> b (2, silence + phrase.getNumSamples() + tail);
    b.clear();
    for (int c = 0; c < 2; ++c)
        b.copyFrom (c, silence, phrase, c, 0, phrase.getNumSamples());
    return b;
}

bool identical (const juce::AudioBuffer<float>& a, int fromA, const juce::AudioBuffer<float>& b, int fromB, int length)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c, fromA), b.getReadPointer (c, fromB), sizeof (float) * (size_t) length) != 0)
            return false;
    return true;
}

void shortTrain (QuorvelProcessor& p, int mode)
{
    set (p, "mode", (float) mode);
    set (p, "sync", 0);
    set (p, "linkTime", 0);
    set (p, "timeL", 130);
    set (p, "timeR", 170);
    set (p, "repeatsL", 9);
    set (p, "mix", 60);
    set (p, "color", 40);
}

void pitchedTrain (QuorvelProcessor& p, int mode)
{
    shortTrain (p, mode);
    QuorvelProcessor::Steps steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = (int) (i % 3) * 7 - 7;
    p.setPitch (steps, -1);
}
} // namespace

// 0.3 s and 7 s are 64 and 128 samples into a host block: the path starts on the phrase's first
// sample, not on the block's.
TEST (Resting, ThePhraseAfterAnySilenceRendersAsFromAFreshProcessor)
{
    const int silences[] { 14400, 336000 };
    for (int mode = 0; mode < 3; ++mode)
        for (const auto& settings : { Settings ([mode] (QuorvelProcessor& p) { shortTrain (p, mode); }),
                                      Settings ([mode] (QuorvelProcessor& p) { pitchedTrain (p, mode); }) })
        {
            auto fresh = preparedProcessor (settings);
            auto reference = phraseAfter (0);
            render (*fresh, reference);
            ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

            for (int silence : silences)
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << ", silence " << silence);
                auto p = preparedProcessor (settings);
                auto out = phraseAfter (silence);
                qvtest::AllocationCounter counter;
                render (*p, out);
                EXPECT_EQ (counter.allocations(), 0u);
                EXPECT_TRUE (identical (out, silence, reference, 0, reference.getNumSamples()));
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ (out.getMagnitude (c, 0, silence), 0.0f);
            }
        }
}

// A phrase, a silence long enough for its echoes to die away, and the phrase again: the second
// time sounds exactly like the first, the modulation included, and the silence did no work.
TEST (Resting, ASecondPhraseAfterTheEchoesDiedSoundsLikeTheFirst)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto p = preparedProcessor ([mode] (QuorvelProcessor& q) { pitchedTrain (q, mode); });
        auto first = phraseAfter (0);
        const int gap = 200000;  // ~4.2 s: the 9 × 170 ms train and its shifter ring out in 2.1 s
        auto second = phraseAfter (gap);
        render (*p, first);
        const auto restedBefore = p->restTracker().getRestedSamples();
        EXPECT_TRUE (p->restTracker().isResting());
        render (*p, second);

        EXPECT_TRUE (identical (second, gap, first, 0, first.getNumSamples()));
        // The silence rested whole; so did the first phrase's end, once its echoes had gone.
        EXPECT_GE (p->restTracker().getRestedSamples() - restedBefore, gap);
        EXPECT_GT (restedBefore, 0);
        EXPECT_EQ (p->restTracker().getWakes(), 2);
    }
}

// Echoes still ringing keep the path awake however quiet the input is: a rest never cuts a tail.
TEST (Resting, RestsOnlyOnceTheLongestRepeatHasRungOut)
{
    auto p = preparedProcessor ([] (QuorvelProcessor& q) { shortTrain (q, 2); });
    juce::AudioBuffer<float> b (2, (int) (3.0 * kRate));
    b.clear();
    b.setSample (0, 100, 1.0f);
    b.setSample (1, 100, 1.0f);
    // Quieter than the quiet level: it never wakes the path, nor keeps it awake.
    for (int i = 200; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (i % 2 ? 1.0f : -1.0f) * 5.0e-6f);

    render (*p, b);
    const auto rested = [&p] { return p->restTracker().getRestedSamples(); };
    const int lastRepeat = 100 + (int) (9 * 0.170 * kRate);
    EXPECT_GT (b.getMagnitude (1, lastRepeat - 50, 100), qv::kQuietLevel);

    // The last repeat comes 9 × 170 ms after the impulse, on the right; then the margin for
    // filters and shifters. The rest starts on the sample after, within its block.
    const auto ringing = (int64_t) ((9 * 170.0 / 1000.0 + qv::kQuietMarginSeconds) * kRate);
    const auto restStart = 100 + ringing + 1;
    EXPECT_TRUE (p->restTracker().isResting());
    EXPECT_EQ (rested() - 100, b.getNumSamples() - restStart);
    EXPECT_EQ (p->restTracker().getWakes(), 1);
}

// Settings changed while resting take effect on waking as they would in a freshly prepared
// processor: no ramp from the values before the rest.
TEST (Resting, ChangesMadeWhileRestingApplyAtOnceOnWaking)
{
    const auto postBand = QuorvelProcessor::eqParamId (1, 0, "On");
    const std::pair<juce::String, float> changes[] { { "mix", 100 }, { "timeL", 40 }, { "color", 90 },
                                                     { "drive", 70 }, { "width", 30 }, { "duck", 60 },
                                                     { "pingPong", 1 }, { "mode", 1 }, { "imager", 1 },
                                                     { postBand, 1 } };
    for (const auto& change : changes)
    {
        const auto& id = change.first;
        const float value = change.second;
        SCOPED_TRACE (id.toStdString());
        auto p = preparedProcessor ([] (QuorvelProcessor& q) { shortTrain (q, 0); });
        auto first = phraseAfter (0);
        render (*p, first);
        set (*p, id, value);
        auto second = phraseAfter (150000);
        render (*p, second);
        EXPECT_EQ (p->restTracker().getWakes(), 2);

        auto fresh = preparedProcessor ([&] (QuorvelProcessor& q) { shortTrain (q, 0); set (q, id, value); });
        auto reference = phraseAfter (0);
        render (*fresh, reference);
        EXPECT_TRUE (identical (second, 150000, reference, 0, reference.getNumSamples()));
    }
}

// While resting the output is the dry part of the mix, the host's bypass passes the input, and
// the editor's feeds hear silence.
TEST (Resting, RestingBlocksCarryTheDryMixAndFeedSilence)
{
    auto p = preparedProcessor ([] (QuorvelProcessor& q) { set (q, "mix", 25); });
    juce::AudioBuffer<float> b (2, kBlock);
    for (int i = 0; i < kBlock; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 8.0e-6f);
    juce::MidiBuffer midi;
    qvtest::AllocationCounter counter;
    p->processBlock (b, midi);
    EXPECT_FLOAT_EQ (b.getSample (0, 10), 8.0e-6f * 0.75f);
    p->processBlockBypassed (b, midi);
    EXPECT_FLOAT_EQ (b.getSample (1, 10), 8.0e-6f * 0.75f);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (p->restTracker().getRestedSamples(), 2 * kBlock);

    EXPECT_EQ (p->scope().numReady(), 2 * kBlock / ScopeQueue::kSamplesPerEntry);
    float loudest = 0.0f;
    p->preAnalyzer().drain ([&] (const float* x, int n) { for (int i = 0; i < n; ++i) loudest = std::max (loudest, std::abs (x[i])); });
    EXPECT_EQ (p->postAnalyzer().fifo.getNumReady(), 2 * kBlock);
    EXPECT_EQ (loudest, 0.0f);
}

namespace
{
/** A pitched stereo train through the engine in blocks of `block`, from `from` on. */
void runEngine (qv::DelayEngine& e, std::vector<float>& l, std::vector<float>& r, size_t from, qv::Mode mode,
                const qv::Plan& plan, int block)
{
    for (size_t s = from; s < l.size(); s += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, l.size() - s);
        const float* in[2] { l.data() + s, r.data() + s };
        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        float* out[2] { outL.data(), outR.data() };
        e.process (in, out, 2, n, mode, 90.0, 110.0, plan, 0.3f);
        std::copy (outL.begin(), outL.end(), l.begin() + (long) s);
        std::copy (outR.begin(), outR.end(), r.begin() + (long) s);
    }
}
} // namespace

// After a restart the engine sounds exactly as a freshly prepared one: modulation, lines, repeat
// filters, shifters and the glide all start again, however long and loud it ran before.
TEST (EngineRestart, SoundsExactlyLikeAFreshlyPreparedEngine)
{
    std::array<float, qv::kCurvePoints> curve {};
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = 1.0f - (float) i / (float) curve.size();
    std::array<int, qv::kPitchSteps> steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = (int) (i % 5) * 5 - 10;
    const auto plan = qv::makePlan ({ 90.0, 12 }, { 110.0, 12 }, false, true, curve, 10.0, nullptr, &steps, nullptr, false);
    const auto longPlan = qv::makePlan ({ 300.0, 40 }, { 250.0, 40 }, true, true, curve, 20.0, nullptr, &steps, nullptr, false);

    const size_t length = 96000;
    std::vector<float> phraseL (length, 0.0f), phraseR (length, 0.0f);
    for (size_t i = 0; i < 12000; ++i)
    {
        phraseL[i] = 0.4f * (float) std::sin ((double) i * 0.031);
        phraseR[i] = 0.3f * (float) std::sin ((double) i * 0.047);
    }

    for (auto mode : { qv::Mode::Tape, qv::Mode::Analog, qv::Mode::Digital })
    {
        qv::DelayEngine fresh, used;
        fresh.prepare (kRate);
        used.prepare (kRate);
        auto expectL = phraseL, expectR = phraseR;
        runEngine (fresh, expectL, expectR, 0, mode, plan, 512);

        // Another plan, mode and time first, stopped while its echoes and shifters still ring.
        auto busyL = phraseL, busyR = phraseR;
        runEngine (used, busyL, busyR, 0, qv::Mode::Tape, longPlan, 333);
        used.restartFromSilence();
        auto gotL = phraseL, gotR = phraseR;
        runEngine (used, gotL, gotR, 0, mode, plan, 512);

        EXPECT_EQ (gotL, expectL) << (int) mode;
        EXPECT_EQ (gotR, expectR) << (int) mode;
    }
}
// Nothing a shifter was given can still come out once the input has been quiet for the longest
// repeat plus the margin: the rest never cuts a transposed tail.
TEST (Resting, TheQuietMarginCoversEveryShiftersRunOut)
{
    for (double fs : { 44100.0, 96000.0, 192000.0 })
        for (int k = qv::kMinSemitones; k <= qv::kMaxSemitones; ++k)
        {
            qv::PitchShifter s;
            s.configure (2, (int) (qv::kShifterBlockSeconds * fs), (int) (qv::kShifterIntervalSeconds * fs));
            s.setTransposeFactor ((float) std::pow (2.0, k / 12.0));
            EXPECT_LT (s.holdLength(), qv::kQuietMarginSeconds * fs / 2) << fs << " Hz, " << k << " semitones";
        }
}
