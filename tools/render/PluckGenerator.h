#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A short stereo phrase of plucked strings (Karplus-Strong), made here so that a demo needs no
    audio from anywhere else. The same seed gives the same samples on every machine. */
class PluckGenerator
{
public:
    static constexpr double kSeconds = 2.5;
    static constexpr float kPeak = 0.5f;  // about -6 dBFS, room for the repeats on top

    struct Note
    {
        double startSeconds;
        double hz;
        float pan;  // 0 left … 1 right
    };

    /** The phrase at the given sample rate: two channels, kSeconds long, peak kPeak. */
    static juce::AudioBuffer<float> make (double sampleRate);

    /** One decaying string at hz, added to both channels of out from startSample on. */
    static void addPluck (juce::AudioBuffer<float>& out, double sampleRate, const Note& note, juce::Random& noise);
};
