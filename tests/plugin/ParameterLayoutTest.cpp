/*
 * Pins what a host sees of a new QuorvelProcessor's parameters: ids and their order, names, units,
 * ranges, defaults, and the conversion between values and text. Each test builds its own processor
 * and reads it without playing audio or running messages, so the values found are the defaults.
 * Two tests compare tables of expected rows with parameters looked up by id, and the others check
 * order, text and the logarithmic scales. Values pass through the host's 0 to 1 form on the way,
 * so the range mapping is tested together with the text.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row of the float table. Start, end and default are real values in the parameter's own unit,
// not positions from 0 to 1.
struct ExpectedFloat
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
};

// One row of the choice table. The order of the choices matters as much as their wording, since
// defaultIndex counts from 0 in that list.
struct ExpectedChoice
{
    const char* id;
    const char* name;
    juce::StringArray choices;
    int defaultIndex;
};

// Gives null for an id that does not exist, which the table tests catch with ASSERT_NE after their
// casts.
juce::RangedAudioParameter* param (QuorvelProcessor& p, const juce::String& id)
{
    return p.parameters().getParameter (id);
}
} // namespace

TEST (ParameterLayout, DeclaresNinetyFiveParametersInOrder)
{
    QuorvelProcessor p;
    const auto& params = p.getParameters();
    // Stops the test here on a wrong count, before the walk by index below compares shifted ids.
    ASSERT_EQ (params.size(), 95);

    juce::StringArray ids;
    for (auto* raw : params)
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (raw)->getParameterID());

    const juce::StringArray head { "mode", "sync", "timing", "linkTime", "linkFeedback", "linkShape", "timeL", "divisionL",
                                   "repeatsL", "timeR", "divisionR", "repeatsR", "pingPong", "color", "width", "spread",
                                   "imager", "stackPitch", "drive", "preOn" };
    for (int i = 0; i < head.size(); ++i)
        EXPECT_EQ (ids[i], head[i]) << "index " << i;

    // k carries the position across the groups: it starts at 20, after the head, and grows by 36
    // for each stage's six bands of six controls.
    int k = head.size();
    for (int stage = 0; stage < 2; ++stage)
    {
        // The switch of the first stage, "preOn", is already the last entry of the head, so only
        // the second stage has one to check here, at index 56.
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
    // 20 + 36 + 1 + 36 + 2 = 95, so the walk has covered the whole list and no parameter is left
    // unchecked at the end.
    EXPECT_EQ (k, 95);

    for (auto* raw : params)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (raw)->getVersionHint(), 1);
}

TEST (ParameterLayout, FloatRangesDefaultsAndLabels)
{
    QuorvelProcessor p;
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
        // Also fails when the parameter exists but is of another type. The assertion leaves the
        // whole test, so the rows after a failing one are not looked at.
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (f->getName (100), e.name);
        EXPECT_FLOAT_EQ (f->range.start, e.start);
        EXPECT_FLOAT_EQ (f->range.end, e.end);
        EXPECT_FLOAT_EQ (f->range.interval, e.interval);
        // A skew below 1 gives the low values more of the travel. For timeL, position 0.5 maps to
        // 1 + 1999 * 0.5^(1 / 0.4), about 354 ms, where an even scale would give about 1000.
        EXPECT_FLOAT_EQ (f->range.skew, e.skew);
        EXPECT_FALSE (f->range.symmetricSkew);
        EXPECT_FLOAT_EQ (f->get(), e.defaultValue);
        EXPECT_EQ (f->getLabel(), e.label);
    }
}

TEST (ParameterLayout, ChoicesAndSwitches)
{
    QuorvelProcessor p;
    const juce::StringArray divisions { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" };
    // The last number is an index: timing 1 is "Dotted", division 3 is "1/8" and slope 2 is "24
    // dB/oct".
    const ExpectedChoice choices[] {
        { "mode", "Mode", { "Tape", "Analog", "Digital" }, 0 },
        { "timing", "Timing", { "Straight", "Dotted", "Triplet" }, 1 },
        { "divisionL", "Division L", divisions, 3 },
        { "divisionR", "Division R", divisions, 3 },
        { "spread", "Spread Type", { "0 ms", "10 ms", "20 ms" }, 0 },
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
    // The shown name need not match the id: "linkFeedback" appears as "Link Repeats". Lookups go
    // by id, so a change of wording must leave the id alone.
    EXPECT_EQ (param (p, "linkFeedback")->getName (100), "Link Repeats");
    EXPECT_EQ (param (p, "linkTime")->getName (100), "Link Delay");
    EXPECT_EQ (param (p, "preOn")->getName (100), "Pre EQ");
}

TEST (ParameterLayout, RepeatCountTextBothWays)
{
    QuorvelProcessor p;
    auto* repeats = param (p, "repeatsL");
    EXPECT_EQ (repeats->getCurrentValueAsText(), "7 rep");
    for (const auto* text : { "12 rep", "12" })
    {
        // getValueForText answers with a position from 0 to 1, so it has to go through the range
        // before it can be compared with a count.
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
    EXPECT_EQ (freq->getLabel(), "");  // the text carries the unit: "250 Hz", "12.8 kHz"
    EXPECT_EQ (q->getLabel(), "");
    // Halfway along a logarithmic range lies the geometric mean of its ends: sqrt (10 * 30000) =
    // 547.72 Hz.
    EXPECT_NEAR (freq->convertFrom0to1 (0.5f), 547.72f, 0.05f);
    EXPECT_NEAR (q->convertFrom0to1 (0.5f), 1.0f, 1e-5f);
    EXPECT_NEAR (freq->convertFrom0to1 (0.0f), 10.0f, 1e-3f);
    EXPECT_NEAR (freq->convertFrom0to1 (1.0f), 30000.0f, 0.1f);
    EXPECT_NEAR (freq->convertTo0to1 (547.7226f), 0.5f, 1e-5f);
    // An interval of 0 means no snapping, so Q moves continuously.
    EXPECT_FLOAT_EQ (q->getNormalisableRange().interval, 0.0f);
    EXPECT_NEAR (q->convertFrom0to1 (q->getDefaultValue()), 1.0f, 1e-5f);

    // The six bands start at equal ratios from 100 to 12800 Hz: each is 128^(1/5), about 2.639,
    // times the one before. Both stages share these defaults.
    const float expected[] { 100.0f, 263.90158f, 696.44043f, 1837.9174f, 4850.293f, 12800.0f };
    for (int stage = 0; stage < 2; ++stage)
        for (int band = 0; band < 6; ++band)
        {
            auto* f = param (p, QuorvelProcessor::eqParamId (stage, band, "Freq"));
            // The tolerance grows with the frequency, from 0.001 Hz at 100 Hz to 0.128 Hz at 12.8
            // kHz, because float precision is relative too.
            EXPECT_NEAR (f->convertFrom0to1 (f->getDefaultValue()), expected[band], expected[band] * 1e-5f) << band;
        }
}

TEST (ParameterLayout, EqFrequencyAndQTexts)
{
    QuorvelProcessor p;
    auto* freq = param (p, "post6Freq");
    auto* q = param (p, "pre1Q");
    // Takes a real value and goes through its 0 to 1 position, so the text must also survive the
    // rounding error of that conversion.
    auto textOf = [] (juce::RangedAudioParameter* r, float value) { return r->getText (r->convertTo0to1 (value), 100); };
    auto valueOf = [] (juce::RangedAudioParameter* r, const juce::String& text) { return r->convertFrom0to1 (r->getValueForText (text)); };

    EXPECT_EQ (freq->getCurrentValueAsText(), "12.8 kHz");
    EXPECT_EQ (q->getCurrentValueAsText(), "1.00");

    // Three significant figures, in kHz from 1000 Hz up, also where rounding crosses a decade.
    const std::pair<float, const char*> freqs[] { { 250.0f, "250 Hz" },   { 1837.9174f, "1.84 kHz" }, { 10.0f, "10.0 Hz" },
                                                  { 30000.0f, "30.0 kHz" }, { 999.6f, "1.00 kHz" },   { 99.96f, "100 Hz" },
                                                  { 547.72f, "548 Hz" },    { 9999.0f, "10.0 kHz" },  { 12.345f, "12.3 Hz" } };
    // The unit follows the rounded figure: 999.6 becomes 1000 at three figures and so reads "1.00
    // kHz", not "1000 Hz".
    for (const auto& [value, text] : freqs)
        EXPECT_EQ (textOf (freq, value), text) << value;

    // Q has two decimals at any size, so its smallest value, 0.025, shows as "0.03".
    const std::pair<float, const char*> qs[] { { 0.7071f, "0.71" }, { 40.0f, "40.00" }, { 0.025f, "0.03" }, { 2.5f, "2.50" } };
    for (const auto& [value, text] : qs)
        EXPECT_EQ (textOf (q, value), text) << value;

    // Typed texts, with or without the unit; out of range and unreadable texts land on the range's ends.
    const std::pair<const char*, float> typedFreqs[] { { "12.8k", 12800.0f }, { "250", 250.0f },   { "1.5 KHZ", 1500.0f },
                                                       { "440 Hz", 440.0f },  { "5 Hz", 10.0f },   { "40 kHz", 30000.0f },
                                                       { "", 10.0f },         { "loud", 10.0f },
                                                       { "1e99999999999999999999 Hz", 30000.0f } };
    for (const auto& [text, value] : typedFreqs)
        EXPECT_NEAR (valueOf (freq, text), value, value * 1e-4f) << text;
    const std::pair<const char*, float> typedQs[] { { "0.5", 0.5f }, { "100", 40.0f }, { "-3", 0.025f } };
    for (const auto& [text, value] : typedQs)
        EXPECT_NEAR (valueOf (q, text), value, 1e-4f) << text;

    // Across each whole range a text reads back to a value that shows the same text, within the
    // precision of the text.
    for (int i = 0; i <= 400; ++i)
    {
        // 401 positions, with both ends of the range included.
        const float position = (float) i / 400.0f;
        for (auto* r : { freq, q })
        {
            const auto text = r->getText (position, 100);
            const float value = r->convertFrom0to1 (position);
            const float back = valueOf (r, text);
            EXPECT_EQ (textOf (r, back), text) << r->getParameterID() << " at " << position;
            // Three figures are coarsest just above a power of ten: near 100 Hz the text can be
            // 0.5 Hz off, or 0.5 %. For Q the error is at most half of 0.01, whatever the value.
            // The rest of each tolerance is room for float error.
            const float tolerance = r == freq ? value * 0.0051f : 0.0051f;
            EXPECT_NEAR (back, value, tolerance) << r->getParameterID() << " " << text;
        }
    }
}

TEST (ParameterLayout, EqParameterIdentifiers)
{
    EXPECT_EQ (QuorvelProcessor::eqParamId (0, 0, "On"), "pre1On");
    EXPECT_EQ (QuorvelProcessor::eqParamId (1, 5, "Slope"), "post6Slope");
    EXPECT_EQ (QuorvelProcessor::eqParamId (1, 2, "Gain"), "post3Gain");
    // A stage of 7 is expected to give the same prefix as stage 1.
    EXPECT_EQ (QuorvelProcessor::eqParamId (7, 0, "Q"), "post1Q");
}
