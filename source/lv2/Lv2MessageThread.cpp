#include "Lv2MessageThread.h"

namespace juce
{
// JUCE's Linux event loop (juce_events): dispatches one message or X event; with false, waits
// for one.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int kStartTimeoutMs = 10000;
}

class Lv2MessageThread::Runner : public juce::Thread
{
public:
    Runner() : juce::Thread ("Quorvel LV2 messages")
    {
        startThread (Priority::high);
        // The thread must own the message manager before any instance posts or checks for it.
        started.wait (kStartTimeoutMs);
    }

    ~Runner() override
    {
        signalThreadShouldExit();
        juce::MessageManager::callAsync ([] {});  // wakes the wait for the next message
        stopThread (-1);
    }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();
        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

private:
    juce::WaitableEvent started;
};

Lv2MessageThread::Lv2MessageThread() : runner (std::make_unique<Runner>()) {}

Lv2MessageThread::~Lv2MessageThread()
{
    runner.reset();
    // JUCE's shutdown (the initialiser, next) runs on the message thread it expects.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void Lv2MessageThread::lend()
{
    if (lenders++ == 0)
        runner.reset();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void Lv2MessageThread::dispatchPending()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

void Lv2MessageThread::reclaim()
{
    if (--lenders == 0)
        runner = std::make_unique<Runner>();
}
