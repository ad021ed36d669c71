#pragma once

#include "plugin/DrawnData.h"
#include "plugin/DrawnModel.h"
#include "plugin/EditHistory.h"
#include "plugin/ParameterFollower.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

/** What a Quorvel instance holds beyond its audio: the drawn data, the three link rules, the undo
    history of the user's edits and the saved-state text.

    The link rules, in this one place: while `linkTime` is on the right channel plays the left's
    time (free time or division), while `linkFeedback` is on the left's repeat count, and while
    `linkShape` is on the left's curve and pitch steps (the audio path and the views read
    DrawnModel::snapshot() and the processor's setup, which apply them). So that a host and the
    editor see what sounds, the session also writes the left's time, division and repeat count
    into the right's parameters while they are linked, and the moment the shape link turns on it
    copies the left's shape into the right's as one undo step. A link switched on by the host or
    by automation therefore does what a click does, with or without an editor. The writes follow
    a change of one of these parameters: at once (one message later) when it was made on the
    message thread, within ParameterFollower::kOffThreadDelayMs when another thread made it
    (automation, a state load); with nothing changing the session does no work and wakes nobody.

    The history: every edit made in the editor is one step. Drawn edits end with
    finishDrawnEdit(); a parameter edit is everything between the first begin-gesture and the
    last end-gesture of the parameters touched together, or between beginEdit() and endEdit().
    A step remembers, for each parameter it touched, the value before and after, and undo/redo
    write back exactly those and nothing else. Changes the host makes (automation, its own
    controls) never begin a gesture of ours, so they make no steps; undoing a step restores the
    value from before the user's own edit even if the host has moved that parameter since, and
    leaves every parameter the step did not touch as the host left it. A state load clears the
    history.

    Threads: the drawn data from any thread (see DrawnModel); everything else on the message
    thread, except readState(), which the host may call from any thread but the audio thread. */
class Session : private juce::AudioProcessorParameter::Listener
{
public:
    // Parameter steps made within this time of each other on one control by gestures that took
    // no time (wheel clicks) join into one step.
    static constexpr double kWheelBurstMs = 500.0;
    // A gesture shorter than this took no time: a wheel click or a button press, not a drag.
    static constexpr double kInstantGestureMs = 20.0;
    // A shape link switched on by the user copies within this time; the copy joins the click.
    static constexpr double kLinkCopyJoinMs = 1000.0;

    /** Milliseconds from any fixed origin; the history's time rules (wheel bursts, the link
        copy joining its click) read it. */
    using Clock = std::function<double()>;

    /** `drawnDataChanged` tells the host that the drawn data changed (message thread); `clock`
        is JUCE's high-resolution counter unless given (tests step their own). */
    Session (juce::AudioProcessorValueTreeState& state, std::function<void()> drawnDataChanged, Clock clock = {});
    ~Session() override;

    DrawnModel& drawn() { return drawnModel; }
    const DrawnModel& drawn() const { return drawnModel; }

    /** Ends a drawn edit: records the drawn data as one undo step named after the edit (for
        example "left level draw" or "preset Natural") and tells the host, both only when the
        data changed. With `joinNewest` the step takes the place of the newest step when that is
        a drawn one, undoing to what it undid to (a double-click's reset and its first click's
        draw). Returns whether a step was made. */
    bool finishDrawnEdit (const juce::String& editName, bool joinNewest = false);

    /** Parameter gestures between these two make one step named `editName` ("Pre EQ band 2
        move"); they nest, and the outermost name counts. Message thread. */
    void beginEdit (const juce::String& editName);
    void endEdit();

    /** Takes back / makes again one step and tells the host; false when there is none. */
    bool undoEdit();
    bool redoEdit();

    /** Names and counts of the steps that undo and redo would take. */
    const EditHistory& history() const { return editHistory; }

    /** Applies the link rules' writes once; the session calls it after a link parameter changed.
        While a state is being loaded on another thread it comes back once the load is done. */
    void followLinks();

    /** Stops listening and following; the owner calls it while the message thread is held,
        before teardown. */
    void stopFollowing();

    /** Whether the level view shows decibels rather than amplitude; saved with the state. */
    bool levelViewInDecibels() const { return levelInDecibels.load(); }
    void setLevelViewInDecibels (bool on) { levelInDecibels.store (on); }

    /** The editor's window scale as the session keeps it (1 is 100 %), or 0 when the editor
        has not set one and the loaded state had none. Any thread. */
    float editorScale() const { return windowScale.load(); }
    void setEditorScale (float scale) { windowScale.store (std::isfinite (scale) && scale > 0.0f ? scale : 0.0f); }

    /** The preset the sound came from, as the saved state names it: its name and a signature of
        the sound it named; both empty when none. Saved with the state and read back from one,
        never stored on the parameter tree, which a host may be copying on another thread. Any
        thread but the audio thread. */
    struct PresetTag
    {
        juce::String name, signature;
    };
    PresetTag presetTag() const;
    void setPresetTag (const PresetTag&);

    /** The parameters and the drawn data as saved-state text in JUCE's binary XML envelope. */
    void writeState (juce::MemoryBlock& destData) const;

    /** Restores a saved state (this version's or an older one's); false, with nothing changed,
        when the data is not a Quorvel state a check lets through. */
    bool readState (const void* data, int sizeInBytes, const juce::Array<juce::AudioProcessorParameter*>& parameters);

    /** Loads a saved state the user chose (a preset) as one undo step named `editName` that
        restores exactly the parameters and drawn data from before it, and tells the host. The
        editor's own choices (window scale, level view) stay as they are, and switching the shape
        link on this way copies nothing: the state brings both sides. False, with nothing
        changed, when readState would refuse the data. Message thread. */
    bool loadStateAsEdit (const juce::String& editName, const void* data, int sizeInBytes,
                          const juce::Array<juce::AudioProcessorParameter*>& parameters);

private:
    bool followLinksOnWholeState();
    bool replaceFromState (const void* data, int sizeInBytes, const juce::Array<juce::AudioProcessorParameter*>& parameters);

    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int index, bool starting) override;

    void followLeft (const char* stem);
    void apply (const EditStep&, bool undoing);
    void commitParameterEdit();
    bool joinsWheelBurst (const EditStep&);
    bool joinLinkCopy (const DrawnData& before, const DrawnData& after);
    juce::String nameFor (const EditStep&) const;
    bool isLinkParameter (int index) const;
    double nowMs() const { return clock(); }

    juce::AudioProcessorValueTreeState& parameters;
    std::function<void()> notifyDrawnDataChanged;
    Clock clock;
    const juce::Array<juce::AudioProcessorParameter*>& allParameters;
    DrawnModel drawnModel;
    // Undo and redo of the user's edits; kept with the instance, never saved.
    EditHistory editHistory;
    // The drawn data as the newest step left it: the next step's "before". A state load sets it
    // on whatever thread the host calls from, so it has a lock of its own.
    DrawnData currentDrawn() const;
    void setCurrentDrawn (const DrawnData&);
    mutable std::mutex drawnCurrentLock;
    mutable std::mutex presetTagLock;
    PresetTag currentPresetTag;
    // Held while a state loads, so that the links are followed only on a whole state.
    std::recursive_mutex loadLock;
    DrawnData drawnCurrent;
    int lastLinkShape = -1;  // as followLinks() last saw it; -1 before the first time
    std::atomic<float> windowScale { 0.0f };
    std::vector<int> linkIndices;
    int linkShapeIndex = -1;
    bool listening = false;

    // The parameter edit in progress: open gestures, and the values from before it.
    std::vector<int> openGestures;
    std::vector<EditStep::ParameterChange> touched;
    juce::String editName;
    int editDepth = 0;
    double editStartMs = 0.0;
    bool newestWasInstant = false;
    bool applyingHistory = false;  // undo/redo and the link writes make no steps of their own

    std::atomic<bool> levelInDecibels { false };

    // Last, so that it stops before anything its work uses goes.
    ParameterFollower links { [this] { return ! followLinksOnWholeState(); } };
};
