#include "PresetCost.h"
#include "PluckGenerator.h"
#include "RenderJob.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int kBlock = 512;
// The loudest a preset may play the generated plucks (whose own peak is -6 dBFS).
constexpr float kMaxTruePeakDb = -1.0f;
// How much more a preset may cost than the defaults, in PresetCost's units.
constexpr double kMaxCostOverDefaults = 3.0;
// Long tails are cut here: what matters for the peak is in the first repeats.
constexpr double kMaxTailSeconds = 8.0;

/** The peak between the samples as well, read at four times the rate through a windowed sinc
    (the inter-sample peaks a converter or a lossy encoder makes). Only around samples loud
    enough to come near the limit. */
float truePeak (const float* x, int n)
{
    constexpr int kHalf = 12;
    constexpr float kNear = 0.3f;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        peak = std::max (peak, std::abs (x[i]));
        if (std::abs (x[i]) < kNear || i + 1 >= n)
            continue;
        for (const double frac : { 0.25, 0.5, 0.75 })
        {
            double y = 0.0;
            for (int k = -kHalf + 1; k <= kHalf; ++k)
            {
                const int j = i + k;
                if (j < 0 || j >= n)
                    continue;
                const double t = frac - k;
                const double sinc = std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
                const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * t / kHalf);
                y += x[j] * sinc * window;
            }
            peak = std::max (peak, (float) std::abs (y));
        }
    }
    return peak;
}

struct Rendered
{
    juce::AudioBuffer<float> audio;
    double costUnits = 0.0;  // the average over the blocks while the plucks play
    float wetPeak = 0.0f;    // the largest difference from the plucks alone
};

Rendered render (const Preset& preset, double rate)
{
    QuorvelProcessor p;
    p.prepareToPlay (rate, kBlock);
    EXPECT_TRUE (p.loadPreset (preset).wasOk());
    const auto input = PluckGenerator::make (rate);
    const int inputSamples = input.getNumSamples();
    const int total = inputSamples + (int) (std::min (kMaxTailSeconds, RenderJob::defaultTailSeconds (p)) * rate);

    Rendered out;
    out.audio.setSize (2, total);
    out.audio.clear();
    for (int c = 0; c < 2; ++c)
        out.audio.copyFrom (c, 0, input, c, 0, inputSamples);

    juce::MidiBuffer midi;
    int costBlocks = 0;
    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min (kBlock, total - start);
        juce::AudioBuffer<float> block (out.audio.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (block, midi);
        if (start < inputSamples)
        {
            out.costUnits += PresetCost::ofLastBlock (p);
            ++costBlocks;
        }
    }
    out.costUnits /= std::max (1, costBlocks);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            out.wetPeak = std::max (out.wetPeak, std::abs (out.audio.getSample (c, i) - (i < inputSamples ? input.getSample (c, i) : 0.0f)));
    return out;
}

/** The saved state's bytes as text: equal exactly when the bytes are, and readable when not. */
std::string stateOf (QuorvelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}
} // namespace

TEST (FactoryBank, IsEveryFileInTheFolderNamedAndCategorised)
{
    const auto& bank = FactoryBank::presets();
    const auto files = juce::File (QUORVEL_FACTORY_PRESET_DIR).findChildFiles (juce::File::findFiles, false, "*.quorvelpreset");
    EXPECT_EQ ((int) bank.size(), files.size()) << "a file the preset format refuses is left out of the bank";
    EXPECT_GE (bank.size(), 16u);
    EXPECT_LE (bank.size(), 24u);

    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name);
        EXPECT_TRUE (bank[i].name.isNotEmpty());
        EXPECT_TRUE (bank[i].category.isNotEmpty());
        EXPECT_EQ (FactoryBank::indexOf (bank[i].name), (int) i) << "names are unique";

        // A complete state: every parameter, both sides' curves and steps.
        const auto state = juce::parseXML (bank[i].stateXml);
        ASSERT_NE (state, nullptr);
        for (const char* attribute : { "curve", "curveR", "pitch", "pitchR" })
            EXPECT_TRUE (state->hasAttribute (attribute)) << attribute;
        QuorvelProcessor p;
        for (auto* param : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->paramID;
            EXPECT_NE (state->getChildByAttribute ("id", id), nullptr) << id;
        }
    }
    EXPECT_EQ (FactoryBank::indexOf ("No Such Preset"), -1);
}

TEST (FactoryBank, EveryPresetRoundTripsThroughTheSavedStateByteForByte)
{
    for (const auto& preset : FactoryBank::presets())
    {
        SCOPED_TRACE (preset.name);
        QuorvelProcessor first;
        ASSERT_TRUE (first.loadPreset (preset).wasOk());
        const auto saved = stateOf (first);

        QuorvelProcessor second;
        second.setStateInformation (saved.data(), (int) saved.size());
        EXPECT_EQ (stateOf (second), saved);
        EXPECT_EQ (second.currentPresetName(), preset.name);
        EXPECT_FALSE (second.isPresetModified());
        EXPECT_EQ (second.drawnData(), first.drawnData());
    }
}

TEST (FactoryBank, EveryPresetPlaysThePlucksCleanlyAtEveryRateAndCostsLittle)
{
    const auto& bank = FactoryBank::presets();
    ASSERT_FALSE (bank.empty());
    // The first program is the defaults: the measure of cost.
    const double defaultUnits = render (bank.front(), 48000.0).costUnits;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& preset : bank)
        {
            SCOPED_TRACE (preset.name + " at " + juce::String (rate) + " Hz");
            const auto out = render (preset, rate);
            float peak = 0.0f;
            bool finite = true;
            for (int c = 0; c < 2; ++c)
            {
                const float* x = out.audio.getReadPointer (c);
                for (int i = 0; i < out.audio.getNumSamples(); ++i)
                    finite = finite && std::isfinite (x[i]);
                peak = std::max (peak, truePeak (x, out.audio.getNumSamples()));
            }
            EXPECT_TRUE (finite);
            EXPECT_LE (juce::Decibels::gainToDecibels (peak), kMaxTruePeakDb);
            EXPECT_GT (out.wetPeak, 0.05f) << "the repeats are heard";
            if (rate == 48000.0)
                EXPECT_LE (out.costUnits, kMaxCostOverDefaults * defaultUnits) << out.costUnits << " units against " << defaultUnits;
        }
}
