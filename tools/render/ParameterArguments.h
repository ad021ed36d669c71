#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Turns "--set ID=VALUE" texts into parameter values of a processor, and describes the
    processor's parameters for --help. Everything is read from the processor's own parameter
    list, so new parameters need no change here. */
class ParameterArguments
{
public:
    /** One resolved "ID=VALUE": the parameter and its plain (unnormalised) value. */
    struct Assignment
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float value = 0.0f;
    };

    struct Resolution
    {
        Assignment assignment;
        juce::String error;    // non-empty when the text cannot be used
        juce::String warning;  // non-empty when the value was clamped into range
    };

    /** Reads "ID=VALUE". Floats and switches take plain numbers (switches also "on"/"off");
        choices take an index or one of their texts. Values outside a range are clamped. */
    static Resolution resolve (juce::AudioProcessor& processor, const juce::String& idEqualsValue);

    /** Sets the parameter as a host would, so listeners and the parameter tree follow. */
    static void apply (const Assignment& assignment);

    /** The identifiers nearest to an unknown one by edit distance (at most one step further than
        the nearest), nearest first. */
    static juce::StringArray closestIds (juce::AudioProcessor& processor, const juce::String& unknown, int howMany = 3);

    /** One line per parameter: identifier, name, range or choices, default. */
    static juce::String describeAll (juce::AudioProcessor& processor);

    static int editDistance (const juce::String& a, const juce::String& b);

    /** The whole text as a finite number, or false: "12abc" and "" are not numbers. */
    static bool parseNumber (const juce::String& text, double& out);
};
