#pragma once

#include "plugin/AudioPath.h"
#include "plugin/ParameterFollower.h"
#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Keeps the audio path's pitch shifters to the transpositions the drawn steps reach.

    It works only after a change: a pitch edit or a drawn-data change on the message thread
    (changed(), answered one message later), or a change of Stack Pitch or Link Shape, which
    automation may make on the audio thread (see ParameterFollower). A shifter no step reaches
    any more is dropped over a few turns, as the audio thread moves on; the follower comes back
    until that is done. Message thread. */
class TranspositionFollower
{
public:
    TranspositionFollower (AudioPath& path, juce::AudioProcessorValueTreeState& state) : audio (path)
    {
        follower.watch (*state.getParameter (pid::stackPitch));
        follower.watch (*state.getParameter (pid::linkShape));
    }

    /** The drawn pitch steps may reach other transpositions now; message thread. */
    void changed() { follower.changed(); }

    /** No more following; the owner calls it while the message thread is held, before teardown. */
    void stop() { follower.stop(); }

private:
    AudioPath& audio;
    ParameterFollower follower { [this] { return audio.followTranspositions(); } };
};
