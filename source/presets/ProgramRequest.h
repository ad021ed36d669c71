#pragma once

#include "plugin/ParameterFollower.h"

#include <atomic>
#include <functional>

/** A program change asked for on a thread that may not load one (a host's audio or worker
    thread), handed to the message thread. Asking neither allocates, locks nor waits: the newest
    request waits in an atomic, and the shared follower loads it on the message thread, so an
    instance nobody asks anything of costs no wakeups. */
class ProgramRequest
{
public:
    /** `load` runs on the message thread with the program asked for. */
    explicit ProgramRequest (std::function<void (int)> load) : loadProgram (std::move (load)) {}

    /** No more loads; the owner calls it before teardown, on the message thread or holding it. */
    void stop() { follower.stop(); }

    /** Any thread; a newer request replaces one not yet loaded. */
    void request (int index) noexcept
    {
        pending.store (index);
        follower.changed();
    }

    /** Loads the request waiting, if any; message thread. */
    void deliver()
    {
        const int index = pending.exchange (kNone);
        if (index != kNone)
            loadProgram (index);
    }

private:
    static constexpr int kNone = -1;

    std::function<void (int)> loadProgram;
    std::atomic<int> pending { kNone };
    ParameterFollower follower { [this] { deliver(); return false; } };
};
