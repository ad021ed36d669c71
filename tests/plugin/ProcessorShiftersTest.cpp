#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "MessageLoopSupport.h"

// The processor holds pitch shifters only for the transpositions its drawn steps reach.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Time enough for the shifters' follower to answer a change, made on whatever thread.
constexpr int kFollowMs = 3 * ParameterFollower::kOffThreadDelayMs;

uint64_t transposition (int semitones) { return uint64_t { 1 } << (semitones - qv::kMinSemitones); }

QuorvelProcessor::Steps stepsOf (int semitones)
{
    QuorvelProcessor::Steps steps {};
    steps.fill (semitones);
    return steps;
}

juce::MemoryBlock pitchedState (int semitones)
{
    QuorvelProcessor source;
    source.setPitch (stepsOf (semitones), -1);
    set (source, "mix", 100);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

/** Blocks of a tone burst through the processor, all its output in one buffer. */
juce::AudioBuffer<float> render (QuorvelProcessor& p, int blocks)
{
    juce::AudioBuffer<float> all (2, blocks * kBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block (2, kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
            {
                const int n = b * kBlock + i;
                block.setSample (c, i, n < 24000 ? 0.4f * (float) std::sin (0.05 * n) : 0.0f);
            }
        p.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom (c, b * kBlock, block, c, 0, kBlock);
    }
    return all;
}
} // namespace

TEST (ProcessorShifters, DefaultsHoldNoneAndAStateLoadHoldsItsOwnBeforeItReturns)
{
    QuorvelProcessor p;
    p.prepareToPlay (kRate, kBlock);
    EXPECT_EQ (p.engine().heldTranspositions(), 0u);

    const auto state = pitchedState (7);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (p.engine().heldTranspositions(), transposition (7));

    // An edit is followed on the message thread's next turn; the shifter no step reaches any
    // more is let go of once it is silent and the audio thread has moved on.
    p.setPitch (stepsOf (-3), -1);
    EXPECT_EQ (p.engine().heldTranspositions(), transposition (7));
    p.followTranspositions();
    render (p, 2);
    p.followTranspositions();
    EXPECT_EQ (p.engine().heldTranspositions(), transposition (-3));
}

TEST (ProcessorShifters, AStateLoadedAfterPrepareSoundsAsOneLoadedBefore)
{
    // What an offline render does (prepare, then load) against a host that loads first.
    const auto state = pitchedState (12);
    QuorvelProcessor loadedAfter, loadedBefore;
    loadedAfter.prepareToPlay (kRate, kBlock);
    loadedAfter.setStateInformation (state.getData(), (int) state.getSize());
    loadedBefore.setStateInformation (state.getData(), (int) state.getSize());
    loadedBefore.prepareToPlay (kRate, kBlock);

    const auto a = render (loadedAfter, 120);
    const auto b = render (loadedBefore, 120);
    float loudest = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()), 0);
        loudest = std::max (loudest, a.getMagnitude (c, 30000, a.getNumSamples() - 30000));
    }
    EXPECT_GT (loudest, 1.0e-3f);  // the pitched repeats sound
}

TEST (ProcessorShifters, FollowAnEditAndAutomationFromAnotherThreadUnasked)
{
    QuorvelProcessor p;
    p.prepareToPlay (kRate, kBlock);
    const auto steps = stepsOf (5);
    const auto plain = qv::transpositionsFor (steps, steps, false);
    const auto stacked = qv::transpositionsFor (steps, steps, true);
    ASSERT_NE (plain, stacked);

    p.setPitch (steps, -1);  // the editor's edit, on the message thread
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (p.engine().heldTranspositions(), plain);

    // Stack Pitch moved by automation on another thread, which cannot post a message.
    std::thread automation ([&p] { set (p, "stackPitch", 1.0f); });
    automation.join();
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (p.engine().heldTranspositions() & stacked, stacked);
}
