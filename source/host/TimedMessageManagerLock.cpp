#include "host/TimedMessageManagerLock.h"

namespace
{
/** A thread that signals itself to exit when the time limit passes or when it is destroyed; the
    message manager's lock listens for that signal and stops waiting. */
class Deadline : public juce::Thread
{
public:
    explicit Deadline (int timeoutMsIn) : juce::Thread ("Quorvel lock deadline"), timeoutMs (timeoutMsIn)
    {
        startThread();
    }

    ~Deadline() override
    {
        notify();
        stopThread (-1);
    }

private:
    void run() override
    {
        wait (timeoutMs);
        signalThreadShouldExit();
    }

    const int timeoutMs;
};

/** Aborts a lock's wait when the deadline signals. */
class AbortOnExitSignal : public juce::Thread::Listener
{
public:
    AbortOnExitSignal (juce::Thread& threadIn, const juce::MessageManager::Lock& lockIn) : thread (threadIn), lock (lockIn)
    {
        thread.addListener (this);
    }

    ~AbortOnExitSignal() override { thread.removeListener (this); }

    void exitSignalSent() override { lock.abort(); }

private:
    juce::Thread& thread;
    const juce::MessageManager::Lock& lock;
};
} // namespace

TimedMessageManagerLock::TimedMessageManagerLock (int timeoutMs)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    if (manager->currentThreadHasLockedMessageManager())
    {
        locked = true;  // the message thread itself, or a thread already holding the lock
        return;
    }

    Deadline deadline (timeoutMs);
    const AbortOnExitSignal abortAtDeadline (deadline, lock);
    // tryEnter also returns false when it is aborted just as the lock is gained, so it is asked
    // again until the deadline. Once the dispatch loop has been told to stop, nothing more can be
    // posted to the message thread (neither this lock's message nor a timer's): give up at once.
    while (! deadline.threadShouldExit() && ! manager->hasStopMessageBeenSent())
        if ((locked = lock.tryEnter()))
            break;
}
