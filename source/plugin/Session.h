#pragma once

#include "plugin/DrawnHistory.h"
#include "plugin/DrawnModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <functional>

/** What a Quorvel instance holds beyond its audio: the drawn data, the three link rules, the undo
    history of drawn edits and the saved-state text.

    The link rules, in this one place: while `linkTime` is on the right channel plays the left's
    time (free time or division), while `linkFeedback` is on the left's repeat count, and while
    `linkShape` is on the left's curve and pitch steps (the audio path and the views read
    DrawnModel::snapshot() and the processor's setup, which apply them). So that a host and the
    editor see what sounds, the session's own message-thread timer also writes the left's
    time, division and repeat count into the right's parameters while they are linked, and the
    moment the shape link turns on it copies the left's shape into the right's as one undo step.
    A link switched on by the host or by automation therefore does what a click does, with or
    without an editor.

    Threads: the drawn data from any thread (see DrawnModel); everything else on the message
    thread, except readState(), which the host may call from any thread but the audio thread. */
class Session : private juce::Timer
{
public:
    static constexpr int kFollowIntervalMs = 16;

    /** `drawnDataChanged` tells the host that the drawn data changed (message thread). */
    Session (juce::AudioProcessorValueTreeState& state, std::function<void()> drawnDataChanged);
    ~Session() override;

    DrawnModel& drawn() { return drawnModel; }
    const DrawnModel& drawn() const { return drawnModel; }

    /** Ends a drawn edit: records the drawn data as one undo step named after the edit (for
        example "draw" or "preset Natural") and tells the host, both only when the data changed. */
    void finishDrawnEdit (const juce::String& editName);

    /** Takes back / makes again one drawn edit and tells the host; false when there is none. */
    bool undoDrawnEdit();
    bool redoDrawnEdit();

    /** Names and counts of the steps that undo and redo would take. */
    const DrawnHistory& history() const { return drawnHistory; }

    /** Applies the link rules' writes once; the session's timer calls it every 16 ms. */
    void followLinks();

    /** Stops the timer; the owner calls it while the message thread is held, before teardown. */
    void stopFollowing() { stopTimer(); }

    /** The editor's window scale as the session keeps it (1 is 100 %), or 0 when the editor
        has not set one and the loaded state had none. Any thread. */
    float editorScale() const { return windowScale.load(); }
    void setEditorScale (float scale) { windowScale.store (std::isfinite (scale) && scale > 0.0f ? scale : 0.0f); }

    /** The parameters and the drawn data as saved-state text in JUCE's binary XML envelope. */
    void writeState (juce::MemoryBlock& destData) const;

    /** Restores a saved state (this version's or an older one's); false, with nothing changed,
        when the data is not a Quorvel state a check lets through. */
    bool readState (const void* data, int sizeInBytes, const juce::Array<juce::AudioProcessorParameter*>& parameters);

private:
    void timerCallback() override { followLinks(); }
    void followLeft (const char* stem);
    void restore (const DrawnData&);

    juce::AudioProcessorValueTreeState& parameters;
    std::function<void()> notifyDrawnDataChanged;
    DrawnModel drawnModel;
    // Undo and redo of the drawn data; kept with the instance, never saved.
    DrawnHistory drawnHistory;
    int lastLinkShape = -1;  // as followLinks() last saw it; -1 before the first time
    std::atomic<float> windowScale { 0.0f };
};
