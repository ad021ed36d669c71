#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** Runs a piece of message-thread work after something it follows changed, whichever thread the
    change came from, and costs nothing while nothing changes.

    A change on the message thread is answered one message later. A change on any other thread,
    the audio thread included (automation), stores two atomics and, only when nothing in the whole
    process was waiting to be followed, posts a semaphore: a single non-blocking call that
    neither allocates, locks nor waits. One thread shared by every instance in the process sleeps
    on that semaphore; woken, it waits kOffThreadDelayMs, so that a stream of automation is
    answered a few times a second rather than once per audio block, and posts one message that
    answers every instance with something pending. There is no timer: an idle process wakes
    nobody, however many instances it holds.

    The work returns whether it wants to run again (it has work left that waits for the audio
    thread to move on, or it could not run yet); it then runs again after kOffThreadDelayMs, and
    while it keeps asking, after pauses that double up to kLongestRetryMs. */
class ParameterFollower : private juce::AudioProcessorParameter::Listener
{
public:
    // The longest a change made off the message thread waits before it is followed.
    static constexpr int kOffThreadDelayMs = 50;
    // The longest pause before work that keeps asking to run again runs again.
    static constexpr int kLongestRetryMs = 5000;

    /** `work` runs on the message thread; it returns true to be run again shortly. */
    explicit ParameterFollower (std::function<bool()> work);
    ~ParameterFollower() override;

    /** Follows this parameter's changes from now on, until stop(). */
    void watch (juce::AudioProcessorParameter&);

    /** Something the work depends on changed; any thread, the audio thread included. */
    void changed();

    /** No more work from now on, and the watched parameters are let go of. Call it on the message
        thread or while it is held; the destructor does. */
    void stop();

    /** How often, in this process so far, the shared thread woke up and how many message-thread
        rounds ran the work of the pending followers: for probes of what an idle instance costs. */
    struct Activity
    {
        uint64_t wakeups = 0;
        uint64_t rounds = 0;
    };
    static Activity activity();

private:
    class Hub;

    void parameterValueChanged (int, float) override { changed(); }
    void parameterGestureChanged (int, bool) override {}

    std::function<bool()> work;
    std::shared_ptr<Hub> hub;
    std::vector<juce::AudioProcessorParameter*> watched;
    std::atomic<bool> pending { false };
    bool following = true;

    JUCE_DECLARE_NON_COPYABLE (ParameterFollower)
};
