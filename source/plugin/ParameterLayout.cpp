/*
 * Builds the list of host parameters, 23 single ones plus 72 for two six-band EQ stages, which the
 * processor's constructor hands to the value-tree state. createLayout sets the order, and the add
 * helpers choose type, range and default and attach an ID made by idOf. EQ IDs come from
 * eqParamId, which ParameterValues also calls, so registration and lookup agree. The text readers
 * turn typed entries back into plain values.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/EqTexts.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
// JUCE's version hint, which must not be zero; Audio Unit hosts order parameters by it. Because
// idOf gives it to every parameter, one added later needs a higher hint of its own, not a raised
// constant.
constexpr int kParameterVersion = 1;

juce::ParameterID idOf (const juce::String& id)
{
    return { id, kParameterVersion };
}

/** A range whose normalised position maps exponentially from start to end: p -> s * (e / s)^p. */
juce::NormalisableRange<float> logarithmicRange (float start, float end)
{
    // Both ends must be positive and different, or the logarithms give no usable position. The
    // second function inverts the first: from 10 to 30000, position 0.5 gives 10 * sqrt (3000),
    // about 548, and 548 maps back to 0.5.
    return { start, end,
             [] (float s, float e, float p) { return s * std::pow (e / s, p); },
             [] (float s, float e, float v) { return std::log (v / s) / std::log (e / s); } };
}

constexpr float kMinFreq = 10.0f, kMaxFreq = 30000.0f;
constexpr float kMinQ = 0.025f, kMaxQ = 40.0f;

/** The leading number of a text such as "12 rep", "1.5 kHz" or "250"; 0 when there is none.
    Eleven characters are enough for any value a host or a user enters, and few enough that JUCE's
    reader cannot overflow its exponent on a text such as "1e99999999999". */
double leadingNumber (const juce::String& text)
{
    const auto head = text.trimStart().substring (0, 11);
    // The reader advances the pointer it is given, so it needs a named copy, and head must stay
    // alive until it is done.
    auto p = head.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (p);
}

/** Reads "250", "250 Hz", "12.8 kHz" or "12.8k", limited to the band's range. */
float frequencyFromText (const juce::String& text)
{
    // Strips the number and the spaces after it, so that the unit decides: "12.8 kHz" leaves "kHz"
    // and becomes 12800, "250 Hz" leaves "Hz" and stays 250.
    const bool kilo = text.trimStart().trimCharactersAtStart ("0123456789.+-eE").trimStart().startsWithIgnoreCase ("k");
    const double hz = leadingNumber (text) * (kilo ? 1000.0 : 1.0);
    // Limited in double before narrowing, so "1e99" ends at 30000 instead of overflowing the
    // float; text without a number reads as 0 and ends at 10.
    return (float) juce::jlimit ((double) kMinFreq, (double) kMaxFreq, hz);
}

float qFromText (const juce::String& text)
{
    return (float) juce::jlimit ((double) kMinQ, (double) kMaxQ, leadingNumber (text));
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range,
               float defaultValue, const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (id), name, range, defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)));
}

// The stored value runs from 0 to 100, so a reader gets 35 for 35 %, not 0.35.
void addPercent (Layout& layout, const char* id, const char* name, float defaultValue)
{
    addFloat (layout, id, name, { 0.0f, 100.0f, 0.1f, 1.0f }, defaultValue, "%");
}

// The value is an index into choices, so reordering or inserting entries changes what saved states
// mean; a longer list also shifts the normalised positions in automation.
void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex));
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultValue));
}

void addRepeats (Layout& layout, const juce::String& id, const juce::String& name)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([] (float v, int) { return juce::String (juce::roundToInt (v)) + " rep"; })
                          .withValueFromStringFunction ([] (const juce::String& text)
                                                        { return (float) leadingNumber (text); });
    // The skew gives low counts more travel: position 0.5 is 1 + 63 * 0.5^(1 / 0.45), about 14.5,
    // before the step of 1 makes it whole.
    layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (id), name,
                                                             juce::NormalisableRange<float> (1.0f, 64.0f, 1.0f, 0.45f),
                                                             7.0f, attributes));
}

// side must be "L" or "R", since the IDs joined here have to equal pid::timeL, pid::divisionR and
// the like.
void addChannel (Layout& layout, const juce::String& side)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf ("time" + side), "Delay " + side, juce::NormalisableRange<float> (1.0f, 2000.0f, 1.0f, 0.4f), 375.0f,
        juce::AudioParameterFloatAttributes().withLabel ("ms")));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        idOf ("division" + side), "Division " + side,
        juce::StringArray { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" }, 3));
    addRepeats (layout, "repeats" + side, "Repeats " + side);
}

void addEqStage (Layout& layout, int stage)
{
    const juce::String stageName = stage == 0 ? "Pre EQ " : "Post EQ ";

    for (int band = 0; band < eqpid::kBands; ++band)
    {
        // The suffixes passed below must match eqpid::suffixes, or ParameterValues finds no
        // parameter for that field.
        auto id = [&] (const char* suffix) { return idOf (QuorvelProcessor::eqParamId (stage, band, suffix)); };
        auto name = [&] (const char* suffix) { return stageName + juce::String (band + 1) + " " + suffix; };
        // Defaults lie 1.4 octaves apart: 100 Hz for band 0, about 264 Hz for band 1, up to 100 *
        // 2^7 = 12800 Hz for band 5.
        const auto defaultFreq = (float) (100.0 * std::pow (2.0, 1.4 * band));

        layout.add (std::make_unique<juce::AudioParameterBool> (id ("On"), name ("On"), false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            id ("Type"), name ("Type"),
            juce::StringArray { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf" }, 0));
        // The unit is part of the text ("12.8 kHz"), so the label stays empty.
        layout.add (std::make_unique<juce::AudioParameterFloat> (id ("Freq"), name ("Freq"), logarithmicRange (kMinFreq, kMaxFreq),
                                                                 defaultFreq, juce::AudioParameterFloatAttributes()
                                                                                  .withStringFromValueFunction ([] (float hz, int) { return eqtext::frequency (hz); })
                                                                                  .withValueFromStringFunction (frequencyFromText)));
        layout.add (std::make_unique<juce::AudioParameterFloat> (id ("Gain"), name ("Gain"),
                                                                 juce::NormalisableRange<float> (-30.0f, 30.0f, 0.01f, 1.0f), 0.0f,
                                                                 juce::AudioParameterFloatAttributes().withLabel ("dB")));
        // The default sits at mid-travel, since 0.025 * sqrt (1600) = 1.
        layout.add (std::make_unique<juce::AudioParameterFloat> (id ("Q"), name ("Q"), logarithmicRange (kMinQ, kMaxQ), 1.0f,
                                                                 juce::AudioParameterFloatAttributes()
                                                                     .withStringFromValueFunction ([] (float q, int) { return eqtext::q (q); })
                                                                     .withValueFromStringFunction (qFromText)));
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            id ("Slope"), name ("Slope"), juce::StringArray { "6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct" }, 2));
    }
}
} // namespace

// Bands count from 0 here but from 1 in the ID, so (1, 5, "Slope") gives "post6Slope"; any stage
// other than 0 is post. The band number keeps "pre1On" apart from the stage switch "preOn".
juce::String QuorvelProcessor::eqParamId (int stage, int band, const char* suffix)
{
    return juce::String (stage == 0 ? "pre" : "post") + juce::String (band + 1) + suffix;
}

juce::AudioProcessorValueTreeState::ParameterLayout QuorvelProcessor::createLayout()
{
    Layout layout;

    // The order of these calls is the order of registration, so moving one changes the parameter
    // indices a host sees.
    addChoice (layout, pid::mode, "Mode", { "Tape", "Analog", "Digital" }, 0);
    addBool (layout, pid::sync, "Sync", true);
    addChoice (layout, pid::timing, "Timing", { "Straight", "Dotted", "Triplet" }, 1);
    addBool (layout, pid::linkTime, "Link Delay", true);
    addBool (layout, pid::linkFeedback, "Link Repeats", true);
    addBool (layout, pid::linkShape, "Link Shape", true);
    addChannel (layout, "L");
    addChannel (layout, "R");
    addBool (layout, pid::pingPong, "Ping Pong", false);
    addPercent (layout, pid::color, "Color", 0.0f);
    addFloat (layout, pid::width, "Width", { 0.0f, 200.0f, 0.1f, 1.0f }, 100.0f, "%");
    // Named by their offsets; the stored value is the index, as before.
    addChoice (layout, pid::spread, "Spread Type", { "0 ms", "10 ms", "20 ms" }, 0);
    addBool (layout, pid::imager, "Imager", false);
    addBool (layout, pid::stackPitch, "Stack Pitch", false);
    addPercent (layout, pid::drive, "Drive", 0.0f);
    addBool (layout, pid::preOn, "Pre EQ", true);
    addEqStage (layout, 0);
    addBool (layout, pid::postOn, "Post EQ", true);
    addEqStage (layout, 1);
    addPercent (layout, pid::duck, "Duck", 0.0f);
    addPercent (layout, pid::mix, "Mix", 35.0f);

    return layout;
}
