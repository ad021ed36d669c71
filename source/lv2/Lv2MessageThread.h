#pragma once

#include <juce_events/juce_events.h>

/** JUCE's message machinery inside an LV2 host, which has its own loop and threads.

    The processor's parameter tree and the editor's timers need a message thread. A host calls
    instantiate, cleanup and the UI from threads of its own, none of which runs JUCE's messages,
    so every instance in the process shares one thread that does: it is started by the first
    instance (JUCE initialised first, then the thread made JUCE's message thread) and stopped when
    the last one goes. Held through juce::SharedResourcePointer.

    While an editor is open the host's UI thread must be JUCE's message thread instead, since
    the editor's window lives there: the UI calls lend() and gives the thread back with reclaim()
    (both counted, for several open editors), and dispatches messages in the host's idle calls. */
class Lv2MessageThread
{
public:
    Lv2MessageThread();
    ~Lv2MessageThread();

    /** Stops the private thread and makes the calling thread JUCE's message thread. */
    void lend();
    /** Dispatches the messages waiting on the calling thread (a lent one). */
    void dispatchPending();
    /** Starts the private thread again when the last lender gives back. */
    void reclaim();

private:
    class Runner;

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Runner> runner;
    int lenders = 0;  // UI thread only

    JUCE_DECLARE_NON_COPYABLE (Lv2MessageThread)
};
