// Tearing the processor down while its value-tree state's timer runs on a message thread of its
// own, as in JUCE's LV2 wrapper, where the host frees the plug-in on a thread of its choosing.
#include "plugin/PluginProcessor.h"
#include "host/TimedMessageManagerLock.h"

#include <gtest/gtest.h>

#include "MessageLoopSupport.h"

#include <atomic>
#include <chrono>
#include <thread>


namespace
{
/** Becomes the message thread and dispatches messages until destroyed, as the LV2 wrapper's
    private thread does; the thread that destroys it is the message thread again afterwards. */
class PrivateMessageThread : public juce::Thread
{
public:
    PrivateMessageThread() : juce::Thread ("private message thread")
    {
        startThread();
        running.wait (10000);
    }

    ~PrivateMessageThread() override
    {
        stopThread (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        running.signal();
        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent running;
};

/** Stops inside the first change of the state tree it hears of (the state's timer writing the
    parameter values into the tree, on the message thread) until released. */
class HeldFlush : private juce::ValueTree::Listener
{
public:
    explicit HeldFlush (juce::ValueTree stateIn) : state (std::move (stateIn)) { state.addListener (this); }
    ~HeldFlush() override { state.removeListener (this); }

    juce::WaitableEvent entered, release;
    std::atomic<bool> onMessageThread { false };

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (held.exchange (true))
            return;
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        entered.signal();
        release.wait (10000);
    }

    juce::ValueTree state;  // a reference of our own: the tree outlives the processor
    std::atomic<bool> held { false };
};

/** Once a test has stopped the dispatch loop, nothing can be posted to the message thread any
    more in this process: neither timer callbacks nor a lock's message. */
bool messagesCanBePosted()
{
    return ! juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}
} // namespace

TEST (ProcessorTeardown, WaitsForTheStateTimerRunningOnAnotherMessageThread)
{
    if (! messagesCanBePosted())
        GTEST_SKIP() << "an earlier test in this process stopped the dispatch loop";
    PrivateMessageThread messageThread;
    auto processor = std::make_unique<QuorvelProcessor>();
    HeldFlush flush (processor->parameters().state);
    processor->parameters().getParameter (pid::mix)->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (flush.entered.wait (10000)) << "the state's timer never wrote the changed value";
    EXPECT_TRUE (flush.onMessageThread);

    // The host frees the plug-in on its own thread while the timer callback is still running.
    std::atomic<bool> destroyed { false };
    std::thread host ([&] { processor.reset(); destroyed = true; });
    const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    while (! destroyed && std::chrono::steady_clock::now() < holdUntil)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const bool destroyedDuringCallback = destroyed;
    flush.release.signal();
    host.join();

    EXPECT_FALSE (destroyedDuringCallback) << "the processor went while its state's timer callback was running";
    EXPECT_TRUE (destroyed);
}

TEST (TimedMessageManagerLock, GainsTheLockWhereItCanAndNeverHangs)
{
    if (! messagesCanBePosted())
        GTEST_SKIP() << "an earlier test in this process stopped the dispatch loop";
    // On the message thread: at once, whatever the limit.
    EXPECT_TRUE (TimedMessageManagerLock (0).lockWasGained());

    {
        // From another thread while a message thread dispatches; and again from a thread that
        // already holds the lock, where waiting for the message thread (held by that very lock)
        // would last until the limit.
        PrivateMessageThread messageThread;
        bool gained = false, gainedInsideLock = false;
        std::thread worker ([&]
                            {
                                gained = TimedMessageManagerLock (60000).lockWasGained();
                                const juce::MessageManagerLock outer;
                                gainedInsideLock = TimedMessageManagerLock (60000).lockWasGained();
                            });
        worker.join();
        EXPECT_TRUE (gained);
        EXPECT_TRUE (gainedInsideLock);
    }
    {
        // From another thread while nothing dispatches (this thread is the message thread and
        // is busy joining): the wait ends at the limit instead of never.
        bool gained = true;
        std::thread worker ([&] { gained = TimedMessageManagerLock (50).lockWasGained(); });
        worker.join();
        EXPECT_FALSE (gained);
    }
}
