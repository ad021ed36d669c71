/*
 * Checks the data the audio side queues for reading elsewhere: the mono samples an Analyzer holds
 * between push() and drain(), and the minimum and maximum entries the processor's scope gathers
 * across processBlock() calls. Draining removes what it hands over, so a later push starts from an
 * empty queue.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Appends to the result, so it stays right when drain() hands over wrapped data in more than one
// piece.
std::vector<float> drainAll (Analyzer& a)
{
    std::vector<float> out;
    a.drain ([&out] (const float* data, int n) { out.insert (out.end(), data, data + n); });
    return out;
}
} // namespace

TEST (Analyzer, KeepsWhatFitsAndDropsTheRest)
{
    Analyzer a;
    std::vector<float> block (40000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (float) i;
    const float* channels[] { block.data() };

    // The queue holds 32767 samples, so the last 7233 of these 40000 are dropped, and once it is
    // full the next ten are too.
    a.push (channels, 1, (int) block.size());
    EXPECT_EQ (a.fifo.getNumReady(), 32767);
    a.push (channels, 1, 10);
    EXPECT_EQ (a.fifo.getNumReady(), 32767);

    const auto got = drainAll (a);
    ASSERT_EQ (got.size(), 32767u);
    EXPECT_EQ (got.front(), 0.0f);
    EXPECT_EQ (got.back(), 32766.0f);

    // After a read the queue wraps around its end and keeps the order.
    a.push (channels, 1, 1000);
    const auto wrapped = drainAll (a);
    ASSERT_EQ (wrapped.size(), 1000u);
    for (size_t i = 0; i < wrapped.size(); ++i)
        ASSERT_EQ (wrapped[i], (float) i);
}

TEST (Analyzer, StoresTheMonoMix)
{
    Analyzer a;
    std::vector<float> plus (64, 1.0f), minus (64, -1.0f), ramp (64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.01f * (float) i;

    // Opposite channels average to (1 - 1) / 2 = 0, while a single channel is stored unscaled.
    const float* stereo[] { plus.data(), minus.data() };
    a.push (stereo, 2, 64);
    for (float v : drainAll (a))
        ASSERT_EQ (v, 0.0f);

    const float* mono[] { ramp.data() };
    a.push (mono, 1, 64);
    EXPECT_EQ (drainAll (a), ramp);
}

TEST (Analyzer, ScopeEntrySpansBlocks)
{
    QuorvelProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // 40 + 24 = 64 samples complete one entry, so a peak in each block shows that the extremes
    // carry over.
    juce::AudioBuffer<float> first (2, 40), second (2, 24);
    first.clear();
    second.clear();
    first.setSample (0, 5, 0.8f);    // dry mean 0.4
    second.setSample (1, 20, -0.6f); // dry mean -0.3

    p.processBlock (first, midi);
    EXPECT_EQ (p.scope().numReady(), 0);
    p.processBlock (second, midi);
    ASSERT_EQ (p.scope().numReady(), 1);

    ScopeEntry e;
    p.scope().drain ([&e] (const ScopeEntry& entry) { e = entry; });
    EXPECT_FLOAT_EQ (e.dryMax, 0.4f);
    EXPECT_FLOAT_EQ (e.dryMin, -0.3f);
    EXPECT_EQ (e.wetMin, 0.0f);
    EXPECT_EQ (e.wetMax, 0.0f);
    EXPECT_EQ (e.transport, 2);  // no play head
}
