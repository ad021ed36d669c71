#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A host's play head reduced to what the processor reads: tempo and whether it is playing. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 120.0;
    bool playing = true;
};
