/*
 * Sends impulses, noise and silence through a prepared processor and checks when each repeat
 * sounds, how loud and on which side, and how host tempo and transport arrive. cleanProcessor()
 * sets up the processor and render() runs a buffer through it in blocks, with the processor's
 * state carrying over between calls. For the impulse tests, peaks() turns the output into sample
 * positions to compare with multiples of kEchoSamples. Parameters are changed after preparation
 * and take effect in the next render().
 */
#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"
#include "PlayHeadSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kEchoSamples = 18000;  // 375 ms at 48 kHz: dotted 1/8 at 120 BPM

/** A processor prepared at 48 kHz with clean, exactly measurable repeats: Digital, no colour, all wet. */
std::unique_ptr<QuorvelProcessor> cleanProcessor (int channels = 2)
{
    auto p = std::make_unique<QuorvelProcessor>();
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        // JUCE wants the bus layout settled before prepareToPlay().
        p->setBusesLayout (mono);
    }
    p->prepareToPlay (kRate, kBlock);
    set (*p, "mode", 2);
    // At full mix the dry impulse stays out of the output, so peaks() finds repeats alone.
    set (*p, "mix", 100);
    return p;
}

/** Runs `input` through the processor block by block and returns the output. */
juce::AudioBuffer<float> render (QuorvelProcessor& p, const juce::AudioBuffer<float>& input, int block = kBlock)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = std::min (block, out.getNumSamples() - start);
        // The view refers to the samples in out and copies none, so processBlock() works in place.
        // The last block may be shorter: 20000 samples in blocks of 333 end with one of 20.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
    return out;
}

juce::AudioBuffer<float> impulse (int channels, int samples, float left = 1.0f, float right = 1.0f)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    b.setSample (0, 0, left);
    if (channels > 1)
        b.setSample (1, 0, right);
    return b;
}

/** Sample indices whose magnitude exceeds a threshold. */
std::vector<int> peaks (const juce::AudioBuffer<float>& b, int channel, float threshold = 1e-4f)
{
    // A repeat smeared over two samples would give two indices, so the peak counts in the tests
    // also show that each echo falls on a whole sample.
    std::vector<int> at;
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > threshold)
            at.push_back (i);
    return at;
}

// The level expected for a repeat, counted from 0, in a train of count repeats: its position in
// the train is looked up on the default curve.
float defaultLevel (int repeat, int count)
{
    return qv::sampleCurve (QuorvelProcessor::defaultCurve(), qv::trainPosition (repeat, count));
}
} // namespace

TEST (AudioPath, ImpulseGivesTheDrawnEchoesOnBothChannels)
{
    auto p = cleanProcessor();
    // Eight echo times leave room for all seven repeats, the last of which falls on sample 7 *
    // 18000 = 126000 of 144000.
    const auto out = render (*p, impulse (2, 8 * kEchoSamples));
    for (int c = 0; c < 2; ++c)
    {
        const auto at = peaks (out, c);
        ASSERT_EQ (at.size(), 7u) << "channel " << c;
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_EQ (at[(size_t) i], kEchoSamples * (i + 1));
            EXPECT_NEAR (out.getSample (c, at[(size_t) i]), defaultLevel (i, 7), 1e-6f);
        }
    }
}

TEST (AudioPath, PingPongAlternatesALeftOnlyInput)
{
    auto p = cleanProcessor();
    set (*p, "pingPong", 1);
    const auto out = render (*p, impulse (2, 8 * kEchoSamples, 1.0f, 0.0f));
    const auto left = peaks (out, 0), right = peaks (out, 1);
    ASSERT_EQ (left.size(), 4u);
    ASSERT_EQ (right.size(), 3u);
    for (int i = 0; i < 7; ++i)
    {
        // Even repeats sound on the left and odd ones on the right, so i / 2 is the place within a
        // side: repeat 5 is right[2].
        const auto& side = i % 2 == 0 ? left : right;
        EXPECT_EQ (side[(size_t) i / 2], kEchoSamples * (i + 1)) << i;
        EXPECT_NEAR (out.getSample (i % 2, kEchoSamples * (i + 1)), 0.5f * defaultLevel (i, 7), 1e-6f);  // mono sum feeds it
    }
}

TEST (AudioPath, SpreadMovesLeftEarlierAndRightLater)
{
    auto p = cleanProcessor();
    set (*p, "spread", 1);  // 10 ms = 480 samples per step
    const auto out = render (*p, impulse (2, 8 * kEchoSamples));
    const auto left = peaks (out, 0), right = peaks (out, 1);
    ASSERT_GE (left.size(), 3u);
    ASSERT_GE (right.size(), 3u);
    // The first two repeats move by one step and the third by two, so the first sounds at 17520 on
    // the left and at 18480 on the right.
    const int shift[] { 480, 480, 960 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (left[(size_t) i], kEchoSamples * (i + 1) - shift[i]);
        EXPECT_EQ (right[(size_t) i], kEchoSamples * (i + 1) + shift[i]);
    }
}

TEST (AudioPath, MonoPlansOnlyTheLeftTrain)
{
    auto p = cleanProcessor (1);
    set (*p, "linkFeedback", 0);
    // A different repeat count on an unlinked right side would show in the output if that side
    // were planned.
    set (*p, "repeatsR", 3);
    const auto out = render (*p, impulse (1, 8 * kEchoSamples));
    const auto at = peaks (out, 0);
    ASSERT_EQ (at.size(), 7u);
    EXPECT_EQ (at.back(), 7 * kEchoSamples);
}

TEST (AudioPath, ExtraChannelsComeOutSilent)
{
    auto p = cleanProcessor();
    // Noise goes into channels 2 and 3 as well, so silence there proves that they are cleared and
    // not passed through.
    juce::AudioBuffer<float> in (4, 4096);
    juce::Random random (7);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (c, i, random.nextFloat() - 0.5f);
    const auto out = render (*p, in);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), 0.0f);
}

TEST (AudioPath, DryOnlyMixIsBitIdenticalAndStillFeedsTheQueues)
{
    auto p = cleanProcessor();
    set (*p, "mix", 0);
    set (*p, "mode", 0);
    // Drive and a pre stage are switched on so that exact equality shows they leave the dry signal
    // alone.
    set (*p, "drive", 60);
    set (*p, "pre1On", 1);
    juce::AudioBuffer<float> in (2, 20000);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    const auto out = render (*p, in, 333);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i));
    EXPECT_GT (p->preAnalyzer().fifo.getNumReady(), 0);
    EXPECT_GT (p->postAnalyzer().fifo.getNumReady(), 0);
    // 312 full entries take 19968 samples, and the last 32 wait in an unfinished one. Blocks of
    // 333 also make entries run across block borders.
    EXPECT_EQ (p->scope().numReady(), 20000 / 64);
}

TEST (AudioPath, NonFiniteInputDoesNotPoisonTheRepeats)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto p = cleanProcessor();
        set (*p, "mode", 0);
        // A stage that feeds on its own past output would keep a NaN for good, so several stages
        // are switched on for the bad sample to pass through.
        set (*p, "duck", 50);
        set (*p, "drive", 30);
        set (*p, "pre2On", 1);
        set (*p, "post3On", 1);
        juce::AudioBuffer<float> in (2, 4 * kEchoSamples);
        juce::Random random (11);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
        in.setSample (0, 100, bad);
        const auto out = render (*p, in);
        // The bad sample lies in the first block, so the outputs must be finite from the second
        // block on.
        for (int c = 0; c < 2; ++c)
            for (int i = kBlock; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " sample " << i;
        EXPECT_FALSE (std::isfinite (out.getSample (0, 100)));  // the dry path passes it on untouched
        EXPECT_GT (out.getMagnitude (0, 2 * kEchoSamples, kEchoSamples), 0.01f);  // repeats still sound
    }
}

TEST (AudioPath, HostTempoAndTransportReachTheSetupAndScope)
{
    TestPlayHead head;
    head.bpm = 90.0;

    auto p = cleanProcessor();
    p->setPlayHead (&head);
    juce::AudioBuffer<float> in (2, 128);
    in.clear();
    render (*p, in);
    EXPECT_EQ (p->tempo(), 90.0);
    // A dotted eighth is 0.75 beats, which at 90 BPM gives 0.75 * 60000 / 90 = 500 ms.
    EXPECT_NEAR (p->currentSetup().left.ms, 500.0, 1e-9);
    head.playing = false;
    render (*p, in);
    p->setPlayHead (nullptr);
    render (*p, in);

    std::vector<int> transports;
    p->scope().drain ([&transports] (const ScopeEntry& e) { transports.push_back (e.transport); });
    // Each render of 128 samples completes two scope entries of 64, hence the pairs: 1 while
    // playing, 0 when stopped, 2 without a play head.
    EXPECT_EQ (transports, (std::vector<int> { 1, 1, 0, 0, 2, 2 }));
}
