/*
 * Pins down the parameters a newly built QuorvelProcessor exposes: their order, ids, names,
 * ranges, defaults, choices and text conversions. Each test but the last builds its own processor
 * and reads parameters from it, mostly by id, so the values seen are the defaults. Expected values
 * are written out here rather than taken from the processor, so a change to the layout has to be
 * made in both places. The EQ bands are checked in full for ids and default frequencies, and by
 * sample for the rest.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Range ends and default are in real units (ms, %, dB), not the 0 to 1 scale hosts use.
struct ExpectedFloat
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
};

struct ExpectedChoice
{
    const char* id;
    const char* name;
    juce::StringArray choices;
    int defaultIndex;
};

// Gives null for an unknown id, which is why the table-driven tests assert on the cast result
// before using it. The processor owns the parameter.
juce::RangedAudioParameter* param (QuorvelProcessor& p, const juce::String& id)
{
    return p.apvts.getParameter (id);
}
} // namespace

TEST (ParameterLayout, DeclaresNinetyFiveParametersInOrder)
{
    QuorvelProcessor p;
    const auto& params = p.getParameters();
    // Fatal on purpose: the indexed comparisons below only make sense with the full count.
    ASSERT_EQ (params.size(), 95);

    juce::StringArray ids;
    for (auto* raw : params)
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (raw)->getParameterID());

    const juce::StringArray head { "mode", "sync", "timing", "linkTime", "linkFeedback", "linkShape", "timeL", "divisionL",
                                   "repeatsL", "timeR", "divisionR", "repeatsR", "pingPong", "color", "width", "spread",
                                   "imager", "stackPitch", "drive", "preOn" };
    for (int i = 0; i < head.size(); ++i)
        EXPECT_EQ (ids[i], head[i]) << "index " << i;

    // Carries on after the 20 ids of the head: 36 for the pre bands, postOn, 36 for the post
    // bands, then duck and mix, which makes 20 + 36 + 1 + 36 + 2 = 95.
    int k = head.size();
    for (int stage = 0; stage < 2; ++stage)
    {
        // Only the post stage needs its switch here, as preOn already closes the head.
        if (stage == 1)
        {
            EXPECT_EQ (ids[k++], "postOn");
        }
        for (int band = 1; band <= 6; ++band)
            for (const auto* suffix : { "On", "Type", "Freq", "Gain", "Q", "Slope" })
                EXPECT_EQ (ids[k++], juce::String (stage == 0 ? "pre" : "post") + juce::String (band) + suffix);
    }
    EXPECT_EQ (ids[k++], "duck");
    EXPECT_EQ (ids[k++], "mix");
    EXPECT_EQ (k, 95);

    for (auto* raw : params)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (raw)->getVersionHint(), 1);
}

TEST (ParameterLayout, FloatRangesDefaultsAndLabels)
{
    QuorvelProcessor p;
    // A skew below 1 gives the low values more of the control's travel: with 0.4, the middle of
    // the 1 to 2000 ms delay range lies near 354 ms, because 0.5 ^ (1 / 0.4) is about 0.177.
    const ExpectedFloat table[] {
        { "timeL", "Delay L", 1, 2000, 1, 0.4f, 375, "ms" },     { "timeR", "Delay R", 1, 2000, 1, 0.4f, 375, "ms" },
        { "repeatsL", "Repeats L", 1, 64, 1, 0.45f, 7, "" },     { "repeatsR", "Repeats R", 1, 64, 1, 0.45f, 7, "" },
        { "color", "Color", 0, 100, 0.1f, 1, 0, "%" },           { "width", "Width", 0, 200, 0.1f, 1, 100, "%" },
        { "drive", "Drive", 0, 100, 0.1f, 1, 0, "%" },           { "duck", "Duck", 0, 100, 0.1f, 1, 0, "%" },
        { "mix", "Mix", 0, 100, 0.1f, 1, 35, "%" },              { "pre3Gain", "Pre EQ 3 Gain", -30, 30, 0.01f, 1, 0, "dB" },
        { "post6Gain", "Post EQ 6 Gain", -30, 30, 0.01f, 1, 0, "dB" },
    };
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id);
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (param (p, e.id));
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (f->getName (100), e.name);
        EXPECT_FLOAT_EQ (f->range.start, e.start);
        EXPECT_FLOAT_EQ (f->range.end, e.end);
        EXPECT_FLOAT_EQ (f->range.interval, e.interval);
        EXPECT_FLOAT_EQ (f->range.skew, e.skew);
        EXPECT_FALSE (f->range.symmetricSkew);
        // Nothing has set the parameter yet, so its current value is its default.
        EXPECT_FLOAT_EQ (f->get(), e.defaultValue);
        EXPECT_EQ (f->getLabel(), e.label);
    }
}

TEST (ParameterLayout, ChoicesAndSwitches)
{
    QuorvelProcessor p;
    const juce::StringArray divisions { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" };
    // The last column is an index into the choices: 3 in divisions is "1/8", 1 in Timing is
    // "Dotted", 2 in the slopes is "24 dB/oct". Order matters as much as wording, since the whole
    // list is compared.
    const ExpectedChoice choices[] {
        { "mode", "Mode", { "Tape", "Analog", "Digital" }, 0 },
        { "timing", "Timing", { "Straight", "Dotted", "Triplet" }, 1 },
        { "divisionL", "Division L", divisions, 3 },
        { "divisionR", "Division R", divisions, 3 },
        { "spread", "Spread Type", { "0", "1", "2" }, 0 },
        { "pre1Type", "Pre EQ 1 Type", { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf" }, 0 },
        { "post4Slope", "Post EQ 4 Slope", { "6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct" }, 2 },
    };
    for (const auto& e : choices)
    {
        SCOPED_TRACE (e.id);
        auto* c = dynamic_cast<juce::AudioParameterChoice*> (param (p, e.id));
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getName (100), e.name);
        EXPECT_EQ (c->choices, e.choices);
        EXPECT_EQ (c->getIndex(), e.defaultIndex);
    }

    const std::pair<const char*, bool> switches[] {
        { "sync", true },     { "linkTime", true }, { "linkFeedback", true }, { "linkShape", true }, { "pingPong", false },
        { "imager", false },  { "stackPitch", false }, { "preOn", true },     { "postOn", true },    { "pre1On", false },
        { "post6On", false },
    };
    for (const auto& [id, on] : switches)
    {
        auto* b = dynamic_cast<juce::AudioParameterBool*> (param (p, id));
        ASSERT_NE (b, nullptr) << id;
        EXPECT_EQ (b->get(), on) << id;
    }
    // Shown names can differ from ids: linkFeedback appears as "Link Repeats", so look parameters
    // up by id, not by name.
    EXPECT_EQ (param (p, "linkFeedback")->getName (100), "Link Repeats");
    EXPECT_EQ (param (p, "linkTime")->getName (100), "Link Delay");
    EXPECT_EQ (param (p, "preOn")->getName (100), "Pre EQ");
}

TEST (ParameterLayout, RepeatCountTextBothWays)
{
    QuorvelProcessor p;
    auto* repeats = param (p, "repeatsL");
    // The unit is part of the text itself; the label of this parameter is empty, as the float
    // table expects.
    EXPECT_EQ (repeats->getCurrentValueAsText(), "7 rep");
    for (const auto* text : { "12 rep", "12" })
    {
        // Text turns into a normalised value first, so it is converted back to a count before
        // comparing. The number must read the same with or without its unit.
        const float normalised = repeats->getValueForText (text);
        EXPECT_FLOAT_EQ (repeats->convertFrom0to1 (normalised), 12.0f) << text;
    }
    EXPECT_EQ (repeats->getText (repeats->convertTo0to1 (12.0f), 100), "12 rep");
}

TEST (ParameterLayout, LogarithmicFrequencyAndQ)
{
    QuorvelProcessor p;
    auto* freq = param (p, "pre2Freq");
    auto* q = param (p, "post5Q");
    EXPECT_EQ (freq->getName (100), "Pre EQ 2 Freq");
    EXPECT_EQ (freq->getLabel(), "Hz");
    EXPECT_EQ (q->getLabel(), "");
    // On a logarithmic scale the midpoint is the geometric mean of the ends: sqrt (10 * 30000) is
    // about 547.72 Hz, where a linear scale would give 15005.
    EXPECT_NEAR (freq->convertFrom0to1 (0.5f), 547.72f, 0.05f);
    EXPECT_NEAR (q->convertFrom0to1 (0.5f), 1.0f, 1e-5f);
    EXPECT_NEAR (freq->convertFrom0to1 (0.0f), 10.0f, 1e-3f);
    EXPECT_NEAR (freq->convertFrom0to1 (1.0f), 30000.0f, 0.1f);
    EXPECT_NEAR (freq->convertTo0to1 (547.7226f), 0.5f, 1e-5f);
    // An interval of 0 means values are not snapped to steps.
    EXPECT_FLOAT_EQ (q->getNormalisableRange().interval, 0.0f);
    EXPECT_NEAR (q->convertFrom0to1 (q->getDefaultValue()), 1.0f, 1e-5f);

    // Six frequencies evenly spaced by ratio from 100 to 12800 Hz: each is 128 ^ (1 / 5), about
    // 2.639, times the one before. Both stages share them.
    const float expected[] { 100.0f, 263.90158f, 696.44043f, 1837.9174f, 4850.293f, 12800.0f };
    for (int stage = 0; stage < 2; ++stage)
        for (int band = 0; band < 6; ++band)
        {
            auto* f = param (p, QuorvelProcessor::eqParamId (stage, band, "Freq"));
            // getDefaultValue is normalised, hence the conversion. The tolerance grows with the
            // frequency, from 0.001 Hz at 100 to 0.128 Hz at 12800, to match float precision.
            EXPECT_NEAR (f->convertFrom0to1 (f->getDefaultValue()), expected[band], expected[band] * 1e-5f) << band;
        }
}

TEST (ParameterLayout, EqParameterIdentifiers)
{
    // Stage and band count from 0 in the call, but the band in the id counts from 1.
    EXPECT_EQ (QuorvelProcessor::eqParamId (0, 0, "On"), "pre1On");
    EXPECT_EQ (QuorvelProcessor::eqParamId (1, 5, "Slope"), "post6Slope");
    EXPECT_EQ (QuorvelProcessor::eqParamId (1, 2, "Gain"), "post3Gain");
    // A stage other than 0 or 1 is not refused: 7 gives a post id, just as 1 does.
    EXPECT_EQ (QuorvelProcessor::eqParamId (7, 0, "Q"), "post1Q");
}
