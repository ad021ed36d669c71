#pragma once

#include "dsp/Constants.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>
#include <mutex>
#include <optional>

/** The drawn data of both channels: repeat curves and pitch steps. */
struct DrawnData
{
    std::array<float, qv::kCurvePoints> curveL {}, curveR {};
    std::array<int, qv::kPitchSteps> pitchL {}, pitchR {};

    bool operator== (const DrawnData& other) const
    {
        return curveL == other.curveL && curveR == other.curveR && pitchL == other.pitchL && pitchR == other.pitchR;
    }
    bool operator!= (const DrawnData& other) const { return ! operator== (other); }
};

/** Undo and redo for the drawn data, which no host parameter carries and so no host can undo.
    Each step is the drawn data after one completed edit, with the edit's name; the newest
    kMaxUndoSteps edits can be taken back. The history lives with the processor and is never
    saved. The editor uses it on the message thread and a state load on whatever thread the host
    calls from, so it guards itself with a lock; the audio thread never touches it. */
class DrawnHistory
{
public:
    static constexpr int kMaxUndoSteps = 200;

    /** Starts again from `current`, with nothing to undo or redo. */
    void reset (const DrawnData& current);

    /** Records `after` as the result of the edit `name`, dropping any steps that could have
        been redone. Records nothing and returns false when `after` is what the history already
        holds as current. */
    bool record (const DrawnData& after, const juce::String& name);

    /** The drawn data to restore, or nothing when there is no step to undo / redo. */
    std::optional<DrawnData> undo();
    std::optional<DrawnData> redo();

    /** The name of the edit that undo would take back / redo would make again; empty when none. */
    juce::String undoName() const;
    juce::String redoName() const;

    int undoSteps() const;
    int redoSteps() const;

private:
    struct Step
    {
        DrawnData data;
        juce::String name;  // the edit that led to `data`
    };

    mutable std::mutex lock;
    std::deque<Step> steps { Step {} };
    size_t current = 0;  // index into steps of the data the processor holds
};
