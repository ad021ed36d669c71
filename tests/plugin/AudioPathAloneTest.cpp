#include "plugin/AudioPath.h"
#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

// The audio path on its own: parameter values in plain atomics and a drawn model of its own, no
// juce::AudioProcessor. Given what a processor holds, it must give that processor's samples bit
// for bit, so the class carries the whole path.
TEST (AudioPathAlone, GivesTheProcessorsSamples)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;

    QuorvelProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "mode", 0 }, { "mix", 60 }, { "color", 40 }, { "linkShape", 0 }, { "drive", 30 }, { "width", 70 } })
        set (processor, id, value);
    QuorvelProcessor::Curve right = QuorvelProcessor::defaultCurve();
    right[3] = 0.2f;
    processor.setCurve (right, 1);
    processor.setPitch ({ 0, 5, -7 }, 0);
    processor.followTranspositions();  // the message thread's turn after the edit

    std::deque<std::atomic<float>> ownValues;
    ParameterValues values (processor.parameters());
    values.forEachValue ([&ownValues] (std::atomic<float>*& p)
    {
        ownValues.emplace_back (p->load());
        p = &ownValues.back();
    });
    DrawnModel drawn (*values.linkShape);
    drawn.store (processor.drawnData());
    AudioPath path (values, drawn);
    path.prepare (kRate, kBlock);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> viaProcessor (2, kBlock), alone (2, kBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < 400; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                viaProcessor.setSample (c, i, block < 20 ? noise (rng) : 0.0f);
        alone.makeCopyOf (viaProcessor);
        processor.processBlock (viaProcessor, midi);
        path.process (alone, false, nullptr);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (viaProcessor.getReadPointer (c), alone.getReadPointer (c), sizeof (float) * kBlock), 0)
                << "block " << block << ", channel " << c;
    }
}
