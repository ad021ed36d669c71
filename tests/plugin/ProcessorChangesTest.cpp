#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"
#include "PlayHeadSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

// Everything the plan is made from is read again every block. This runs a processor next to a
// twin and checks that every kind of change reaches the very next block.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kWarmUpBlocks = 80;  // ~0.85 s: the first two repeats (375, 750 ms) are sounding


/** A processor with its own play head, fed the same noise as its twin. */
struct Unit
{
    std::unique_ptr<QuorvelProcessor> p = std::make_unique<QuorvelProcessor>();
    TestPlayHead head;
    juce::AudioBuffer<float> buffer { 2, kBlock };

    Unit()
    {
        p->setPlayHead (&head);
        p->prepareToPlay (kRate, kBlock);
        set (*p, "mix", 100);
    }

    const juce::AudioBuffer<float>& process (const juce::AudioBuffer<float>& input)
    {
        juce::MidiBuffer midi;
        buffer.makeCopyOf (input, true);
        p->processBlock (buffer, midi);
        return buffer;
    }
};

juce::AudioBuffer<float> noiseBlock (juce::Random& random)
{
    juce::AudioBuffer<float> b (2, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            b.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    return b;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

QuorvelProcessor::Curve curveWithFirstPoint (float level)
{
    auto curve = QuorvelProcessor::defaultCurve();
    curve[0] = level;
    return curve;
}

QuorvelProcessor::Steps stepsOf (int semitones)
{
    QuorvelProcessor::Steps steps {};
    steps.fill (semitones);
    return steps;
}
QuorvelProcessor::Steps alternatingSteps (int semitones)
{
    QuorvelProcessor::Steps steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = i % 2 == 0 ? semitones : -semitones;
    return steps;
}
} // namespace

TEST (ProcessorChanges, EachKindOfChangeReachesTheNextBlock)
{
    struct Case
    {
        const char* what;
        std::function<void (Unit&)> prepare;  // applied to both units before the audio starts
        std::function<void (Unit&)> change;   // applied to one of them after the warm-up
    };
    const auto none = [] (Unit&) {};

    const Case cases[] {
        { "a repeat-curve point", none, [] (Unit& u) { u.p->setCurve (curveWithFirstPoint (0.2f), -1); } },
        { "a right-curve point, unlinked", [] (Unit& u) { set (*u.p, "linkShape", 0); },
          [] (Unit& u) { u.p->setCurve (curveWithFirstPoint (0.2f), 1); } },
        { "linkShape off, with a right curve of its own", [] (Unit& u) { u.p->setCurve (curveWithFirstPoint (0.2f), 1); },
          [] (Unit& u) { set (*u.p, "linkShape", 0); } },
        { "a pitch step", none, [] (Unit& u) { u.p->setPitch (stepsOf (7), -1); } },
        // +2, -2, +2 … stacked brings the second repeat from -2 back to 0 semitones, which is heard
        // at once; a move between two transpositions would wait for the shifter's latency.
        { "stackPitch", [] (Unit& u) { u.p->setPitch (alternatingSteps (2), -1); }, [] (Unit& u) { set (*u.p, "stackPitch", 1); } },
        { "tempo from the play head", none, [] (Unit& u) { u.head.bpm = 100.0; } },
        { "a layout parameter", none, [] (Unit& u) { set (*u.p, "repeatsL", 1); } },
        { "ping-pong", none, [] (Unit& u) { set (*u.p, "pingPong", 1); } },
        { "spread", none, [] (Unit& u) { set (*u.p, "spread", 1); } },
        { "a state load", none, [] (Unit& u)
          {
              QuorvelProcessor source;
              source.setCurve (curveWithFirstPoint (0.2f), -1);
              set (source, "mix", 100);
              juce::MemoryBlock state;
              source.getStateInformation (state);
              u.p->setStateInformation (state.getData(), (int) state.getSize());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Unit changed, twin;
        c.prepare (changed);
        c.prepare (twin);

        juce::Random random (7);
        for (int b = 0; b < kWarmUpBlocks; ++b)
        {
            const auto input = noiseBlock (random);
            ASSERT_TRUE (identical (changed.process (input), twin.process (input)));
        }

        c.change (changed);
        const auto input = noiseBlock (random);
        EXPECT_GT (largestDifference (changed.process (input), twin.process (input)), 1e-4f);
    }
}
