#include "plugin/ParameterFollower.h"

#include <algorithm>
#include <mutex>

#if JUCE_MAC || JUCE_IOS
 #include <dispatch/dispatch.h>
#else
 #include <cerrno>
 #include <ctime>
 #include <semaphore.h>
#endif

namespace
{
std::atomic<uint64_t> wakeupCount { 0 };
std::atomic<uint64_t> roundCount { 0 };

/** A wake that the audio thread may give: a counting semaphore, whose post is one atomic step
    plus, when a thread sleeps on it, one system call to wake it. */
class WakeSignal
{
public:
#if JUCE_MAC || JUCE_IOS
    WakeSignal() : semaphore (dispatch_semaphore_create (0)) {}
    ~WakeSignal() { dispatch_release (semaphore); }
    void post() noexcept { dispatch_semaphore_signal (semaphore); }
    void wait() noexcept { dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER); }
    bool waitFor (int ms) noexcept { return dispatch_semaphore_wait (semaphore, dispatch_time (DISPATCH_TIME_NOW, (int64_t) ms * NSEC_PER_MSEC)) == 0; }

private:
    dispatch_semaphore_t semaphore;
#else
    WakeSignal() { sem_init (&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy (&semaphore); }
    void post() noexcept { sem_post (&semaphore); }
    void wait() noexcept
    {
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
    }

    /** Whether a post came within `ms`. */
    bool waitFor (int ms) noexcept
    {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_sec += ms / 1000;
        until.tv_nsec += (long) (ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        int result = 0;
        while ((result = sem_timedwait (&semaphore, &until)) != 0 && errno == EINTR)
        {
        }
        return result == 0;
    }

private:
    sem_t semaphore;
#endif
};
} // namespace

/** What every follower in the process shares: the list of followers, the thread that turns a
    change made off the message thread into a message, and the message's round. It lives while
    any follower does, so that a plug-in library with no instance left runs no thread of its own. */
class ParameterFollower::Hub : public std::enable_shared_from_this<Hub>, private juce::Thread
{
public:
    Hub() : juce::Thread ("QuorvelFollower") {}

    ~Hub() override
    {
        signalThreadShouldExit();
        notify();
        wake.post();
        stopThread (-1);
    }

    /** The hub of this process, made when the first follower arrives. */
    static std::shared_ptr<Hub> shared()
    {
        static std::mutex sharing;
        static std::weak_ptr<Hub> current;
        const std::lock_guard<std::mutex> guard (sharing);
        auto hub = current.lock();
        if (hub == nullptr)
        {
            hub = std::make_shared<Hub>();
            hub->startThread (Priority::low);
            current = hub;
        }
        return hub;
    }

    void add (ParameterFollower& follower)
    {
        const std::lock_guard<std::mutex> guard (listLock);
        followers.push_back (&follower);
    }

    void remove (ParameterFollower& follower)
    {
        // Waits for a round running this follower's work to end, so its work never runs after.
        const std::lock_guard<std::mutex> guard (listLock);
        followers.erase (std::remove (followers.begin(), followers.end(), &follower), followers.end());
    }

    void changedOnMessageThread() { post(); }

    /** Audio thread included: atomics and, for the first change since the last round, a post. */
    void changedElsewhere() noexcept
    {
        if (! wakeRequested.exchange (true))
            wake.post();
    }

private:
    void run() override
    {
        for (;;)
        {
            wake.wait();
            if (threadShouldExit())
                return;
            if (! wakeRequested.load())
            {
                if (! retryRequested.load())
                    continue;  // a post whose change a round has answered already
                // Work asked to run again: it waits its pause, unless a fresh change comes first.
                if (const int pause = retryPauseMs.load(); pause > 0)
                    wake.waitFor (pause);
                if (threadShouldExit())
                    return;
            }
            wakeupCount.fetch_add (1);
            // Gathers what else changes meanwhile into the same message; notify() ends it early.
            wait (kOffThreadDelayMs);
            if (threadShouldExit())
                return;
            post();
        }
    }

    void post()
    {
        if (posted.exchange (true))
            return;
        const std::weak_ptr<Hub> weak = weak_from_this();
        if (! juce::MessageManager::callAsync ([weak] {
                if (const auto hub = weak.lock())
                    hub->round();
            }))
            posted.store (false);  // no message thread (yet): the next change tries again
    }

    void round()
    {
        // Cleared before the flags are read: a change stored after its follower's flag was read
        // finds the request cleared and asks for a new round.
        posted.store (false);
        wakeRequested.store (false);
        retryRequested.store (false);
        roundCount.fetch_add (1);

        bool again = false;
        {
            const std::lock_guard<std::mutex> guard (listLock);
            for (auto* follower : followers)
                if (follower->pending.exchange (false) && follower->work())
                {
                    follower->pending.store (true);
                    again = true;
                }
        }
        if (again)
            retryLater();
        else
            retriesInARow = 0;
    }

    /** Work that keeps asking again waits twice as long each time, up to kLongestRetryMs: an
        instance whose audio has stopped cannot finish dropping a shifter, and must not keep the
        process awake meanwhile. */
    void retryLater()
    {
        ++retriesInARow;
        const int doublings = std::min (retriesInARow - 1, kMostDoublings);
        retryPauseMs.store (doublings == 0 ? 0 : std::min (kOffThreadDelayMs << doublings, kLongestRetryMs));
        retryRequested.store (true);
        wake.post();
    }

    static constexpr int kMostDoublings = 16;

    WakeSignal wake;
    std::atomic<bool> wakeRequested { false };
    std::atomic<bool> retryRequested { false };
    std::atomic<int> retryPauseMs { 0 };
    int retriesInARow = 0;  // message thread
    std::atomic<bool> posted { false };
    std::mutex listLock;
    std::vector<ParameterFollower*> followers;
};

ParameterFollower::ParameterFollower (std::function<bool()> workToRun) : work (std::move (workToRun)), hub (Hub::shared())
{
    hub->add (*this);
}

ParameterFollower::~ParameterFollower()
{
    stop();
}

void ParameterFollower::watch (juce::AudioProcessorParameter& parameter)
{
    parameter.addListener (this);
    watched.push_back (&parameter);
}

void ParameterFollower::changed()
{
    pending.store (true);
    if (juce::MessageManager::existsAndIsCurrentThread())
        hub->changedOnMessageThread();
    else
        hub->changedElsewhere();
}

void ParameterFollower::stop()
{
    if (! std::exchange (following, false))
        return;
    for (auto* parameter : watched)
        parameter->removeListener (this);
    watched.clear();
    hub->remove (*this);
}

ParameterFollower::Activity ParameterFollower::activity()
{
    return { wakeupCount.load(), roundCount.load() };
}
