#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux message queue, as its plug-in wrappers' private message threads and a host's loop
// drive it: dispatches one message, or with false waits for one.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Dispatches messages on this thread, the message thread, for `ms`, as a host's loop does: the
    plug-in's timers and followers do their work meanwhile. */
inline void runMessageThreadFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
