#pragma once

#include "plugin/AudioPath.h"
#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Keeps the audio path's pitch shifters to the transpositions the drawn steps reach.

    It works only after a change: a pitch edit or a drawn-data change on the message thread
    (changed(), answered one message later), or a change of Stack Pitch or Link Shape, which
    automation may make on the audio thread (noticed by a poll every kPollMs). While nothing has
    changed and no shifter is still to be dropped, the poll only reads a flag. Message thread. */
class TranspositionFollower : private juce::AsyncUpdater,
                              private juce::Timer,
                              private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int kPollMs = 100;

    TranspositionFollower (AudioPath& path, juce::AudioProcessorValueTreeState& state)
        : audio (path),
          watched { state.getParameter (pid::stackPitch), state.getParameter (pid::linkShape) }
    {
        for (auto* p : watched)
            p->addListener (this);
        startTimer (kPollMs);
    }

    ~TranspositionFollower() override
    {
        stopTimer();
        cancelPendingUpdate();
        for (auto* p : watched)
            p->removeListener (this);
    }

    /** The drawn pitch steps may reach other transpositions now; message thread. */
    void changed()
    {
        dirty.store (true);
        triggerAsyncUpdate();
    }

private:
    void follow()
    {
        dirty.store (false);
        // Dropping a shifter takes a few turns: the poll keeps going until they are done.
        if (audio.followTranspositions())
            dirty.store (true);
    }

    void handleAsyncUpdate() override { follow(); }

    void timerCallback() override
    {
        if (dirty.load())
            follow();
    }

    void parameterValueChanged (int, float) override
    {
        // Any thread, the audio thread included: only a flag, answered by the poll or at once.
        dirty.store (true);
        if (juce::MessageManager::existsAndIsCurrentThread())
            triggerAsyncUpdate();
    }

    void parameterGestureChanged (int, bool) override {}

    AudioPath& audio;
    juce::AudioProcessorParameter* watched[2];
    std::atomic<bool> dirty { false };
};
