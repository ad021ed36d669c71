#pragma once

#include "plugin/DrawnModel.h"
#include "plugin/Session.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <vector>

/** Which preset the session started from, and whether the sound has changed since.

    The name and a signature of the sound it named are kept with the saved state (the session's
    preset tag; versions that do not know them keep them untouched), so that a session reopened in the host
    shows the same name, and shows it modified when it was saved modified. Whether the sound
    changed is a comparison with what it was when the preset was loaded or saved: every
    parameter and the drawn data, cheap enough to ask at an editor's timer rate, and undoing back
    to the preset's sound makes it unmodified again.

    Threads: started() on the message thread; stateLoaded() on whatever thread the host loads a
    state from (never the audio thread); programIndex() on any thread; the rest on the message
    thread. */
class PresetState
{
public:
    PresetState (juce::AudioProcessorValueTreeState& parameters, Session& session);

    /** The sound as it is now is the preset `name`: loaded from it or saved as it. */
    void started (const juce::String& name);

    /** Reads the name and the modified mark back from a state just loaded. */
    void stateLoaded();

    juce::String name() const;
    bool isModified() const;

    /** The factory bank's index of the current preset, or -1 when it is none of them; any thread. */
    int programIndex() const { return bankIndex.load(); }

private:
    std::vector<float> currentValues() const;
    juce::String signatureOf (const std::vector<float>& values, const DrawnData&) const;
    void setName (const juce::String&);

    juce::AudioProcessorValueTreeState& apvts;
    Session& session;  // keeps the name and signature with the saved state
    const DrawnModel& drawnModel;

    mutable std::mutex lock;
    juce::String presetName;
    std::vector<float> baselineValues;
    DrawnData baselineDrawn;
    bool savedModified = false;  // the state loaded said the sound had changed from its preset
    std::atomic<int> bankIndex { -1 };
};
