#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** A program change asked for on a thread that may not load one (a host's audio or worker
    thread), handed to the message thread. Asking neither allocates, locks nor waits: the newest
    request waits in an atomic, and a timer on the message thread loads it. */
class ProgramRequest : private juce::Timer
{
public:
    // How soon a deferred program change sounds, at most.
    static constexpr int kPollMs = 30;

    /** `load` runs on the message thread with the program asked for. */
    explicit ProgramRequest (std::function<void (int)> load) : loadProgram (std::move (load)) { startTimer (kPollMs); }
    ~ProgramRequest() override { stopTimer(); }

    /** No more loads; the owner calls it before teardown. */
    void stop() { stopTimer(); }

    /** Any thread; a newer request replaces one not yet loaded. */
    void request (int index) noexcept { pending.store (index); }

    /** Loads the request waiting, if any; message thread. */
    void deliver()
    {
        const int index = pending.exchange (kNone);
        if (index != kNone)
            loadProgram (index);
    }

private:
    static constexpr int kNone = -1;
    void timerCallback() override { deliver(); }

    std::function<void (int)> loadProgram;
    std::atomic<int> pending { kNone };
};
