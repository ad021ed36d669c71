#pragma once

#include "plugin/DrawnData.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

/** One edit the user made in the editor, as the history keeps it: what it changed, before and
    after. A step restores only what it touched, so a change the host made to anything else
    between the edit and its undo stays as the host left it. */
struct EditStep
{
    struct ParameterChange
    {
        int index = -1;       // the parameter's index in the processor
        float before = 0.0f;  // normalised values
        float after = 0.0f;
    };

    juce::String name;  // what and where, as the menus show it after "Undo " ("Mix", "left level draw")
    std::vector<ParameterChange> parameters;
    std::optional<DrawnData> drawnBefore, drawnAfter;
    double timeMs = 0.0;  // when the step was made, for joining a burst of wheel steps

    bool changesNothing() const;
    const ParameterChange* find (int parameterIndex) const;
};

/** Undo and redo of every edit made in the editor: drawing, parameter gestures, shapes and link
    copies. The newest kMaxUndoSteps steps are kept; a drawn step holds two copies of the drawn
    data (about 3 KB), so the whole history stays below a megabyte. It lives with the processor
    and is never saved. The session uses it on the message thread and clears it on a state load,
    which a host may make from another thread, so it guards itself with a lock; the audio thread
    never touches it. */
class EditHistory
{
public:
    static constexpr int kMaxUndoSteps = 200;

    /** Forgets every step. */
    void clear();

    /** Adds a step as the newest, dropping any steps that could have been redone and the oldest
        beyond the bound. A step that changes nothing is not kept; returns whether it was. */
    bool push (EditStep step);

    /** The newest step, while there is nothing to redo (the only time a step may still grow). */
    std::optional<EditStep> newest() const;
    /** Replaces the newest step (see newest()); one that now changes nothing is dropped. */
    void replaceNewest (EditStep step);

    /** Moves back / forward one step and returns it, or nothing when there is none. */
    std::optional<EditStep> undo();
    std::optional<EditStep> redo();

    /** The name of the step that undo would take back / redo would make again; empty when none. */
    juce::String undoName() const;
    juce::String redoName() const;

    int undoSteps() const;
    int redoSteps() const;

private:
    mutable std::mutex lock;
    std::deque<EditStep> steps;
    size_t done = 0;  // steps[0, done) are made and can be undone; the rest can be redone
};
