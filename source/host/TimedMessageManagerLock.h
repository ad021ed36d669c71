#pragma once

#include <juce_events/juce_events.h>

/** Holds the message thread between two of its messages, as juce::MessageManagerLock does, but
    gives up after a time limit instead of waiting for ever.

    Taking the lock needs the message thread to dispatch a message. A plug-in cannot know that
    anything dispatches at all (a host may free it from a thread that the message thread is
    waiting for), so the wait is bounded; past the limit the message thread is not running
    anything of the caller's and the caller goes on unlocked.

    Without a message manager there is no message thread and nothing to wait for; on the message
    thread, or with the lock already held, the lock is taken at once. */
class TimedMessageManagerLock
{
public:
    explicit TimedMessageManagerLock (int timeoutMs);

    /** False when the time limit passed first, when there is no message manager, or when its
        dispatch loop has been told to stop. */
    bool lockWasGained() const noexcept { return locked; }

private:
    juce::MessageManager::Lock lock;  // released by its own destructor
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (TimedMessageManagerLock)
};
