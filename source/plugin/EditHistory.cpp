/*
 * Keeps edits as before and after differences, with a count splitting the deque into steps made
 * and steps that can be redone. Undo and redo only move that count and return a copy of the step
 * crossed; the caller applies its before values for undo and its after values for redo. The lock
 * covers one call at a time, not a sequence of calls.
 */
#include "plugin/EditHistory.h"

bool EditStep::changesNothing() const
{
    for (const auto& p : parameters)
        if (p.before != p.after)
            return false;
    // Drawn data counts as changed only when both copies are present and differ.
    return ! (drawnBefore && drawnAfter && *drawnBefore != *drawnAfter);
}

const EditStep::ParameterChange* EditStep::find (int parameterIndex) const
{
    for (const auto& p : parameters)
        if (p.index == parameterIndex)
            return &p;
    return nullptr;
}

void EditHistory::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    steps.clear();
    done = 0;
}

bool EditHistory::push (EditStep step)
{
    // Tested before the redo steps are erased, so an edit without effect leaves them available.
    if (step.changesNothing())
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    steps.erase (steps.begin() + (std::ptrdiff_t) done, steps.end());
    steps.push_back (std::move (step));
    ++done;
    while (steps.size() > (size_t) kMaxUndoSteps)
    {
        steps.pop_front();
        --done;
    }
    return true;
}

std::optional<EditStep> EditHistory::newest() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // After an undo, the last step in the deque is one to redo, not the latest edit made.
    if (done == 0 || done != steps.size())
        return std::nullopt;
    return steps.back();
}

void EditHistory::replaceNewest (EditStep step)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Checked again because an undo or a clear may have come between newest() and this call.
    if (done == 0 || done != steps.size())
        return;
    if (step.changesNothing())
    {
        // Happens when a grown step ends where it began, say 0.5 to 0.7 and back to 0.5.
        steps.pop_back();
        --done;
        return;
    }
    steps.back() = std::move (step);
}

std::optional<EditStep> EditHistory::undo()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (done == 0)
        return std::nullopt;
    return steps[--done];
}

std::optional<EditStep> EditHistory::redo()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (done >= steps.size())
        return std::nullopt;
    return steps[done++];
}

juce::String EditHistory::undoName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return done > 0 ? steps[done - 1].name : juce::String();
}

juce::String EditHistory::redoName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return done < steps.size() ? steps[done].name : juce::String();
}

int EditHistory::undoSteps() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) done;
}

int EditHistory::redoSteps() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) (steps.size() - done);
}
