/*
 * Holds whole drawn states in a row, with an index on the present one; undo and redo move the
 * index and return the state found there. The first entry is a starting state, not an edit, so the
 * deque never runs empty and the index doubles as the undo count. Each method works under the
 * lock, and the caller applies what it gets back.
 */
#include "plugin/DrawnHistory.h"

void DrawnHistory::reset (const DrawnData& data)
{
    const std::lock_guard<std::mutex> guard (lock);
    steps.assign (1, Step { data, {} });
    current = 0;
}

bool DrawnHistory::record (const DrawnData& after, const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (steps[current].data == after)
        return false;

    // With five entries and current at 2, entries 3 and 4 go and the new state becomes index 3.
    steps.erase (steps.begin() + (std::ptrdiff_t) current + 1, steps.end());
    steps.push_back ({ after, name });
    ++current;

    // The oldest data stays as the state the oldest kept step undoes to.
    while (steps.size() > (size_t) kMaxUndoSteps + 1)
    {
        steps.pop_front();
        // The remaining entries moved down one place: a 202nd entry brings current from 201 back
        // to 200.
        --current;
    }
    return true;
}

std::optional<DrawnData> DrawnHistory::undo()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (current == 0)
        return std::nullopt;
    return steps[--current].data;
}

std::optional<DrawnData> DrawnHistory::redo()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (current + 1 >= steps.size())
        return std::nullopt;
    return steps[++current].data;
}

juce::String DrawnHistory::undoName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return current > 0 ? steps[current].name : juce::String();
}

juce::String DrawnHistory::redoName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return current + 1 < steps.size() ? steps[current + 1].name : juce::String();
}

int DrawnHistory::undoSteps() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) current;
}

int DrawnHistory::redoSteps() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) (steps.size() - 1 - current);
}
