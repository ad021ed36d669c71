#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One scope record: the range of the dry and wet signals over 64 samples, and the transport. */
struct ScopeEntry
{
    float dryMin = 0.0f;
    float dryMax = 0.0f;
    float wetMin = 0.0f;
    float wetMax = 0.0f;
    int transport = 2;  // 1 playing, 0 stopped, 2 no position from the host
};

/** A single-producer, single-consumer queue of scope records from the audio thread to the editor.
    A full queue drops the record that does not fit; the audio thread never waits. */
class ScopeQueue
{
public:
    static constexpr int kSlots = 16384;
    static constexpr int kSamplesPerEntry = 64;

    /** Producer side: appends one record; false, with the record dropped, when the queue is full. */
    bool push (const ScopeEntry& e)
    {
        if (fifo.getFreeSpace() <= 0)
            return false;
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        entries[(size_t) (size1 > 0 ? start1 : start2)] = e;
        fifo.finishedWrite (1);
        return true;
    }

    /** Consumer side: hands every waiting record, in order, to `consume (const ScopeEntry&)`. */
    template <typename Consumer>
    int drain (Consumer&& consume)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            consume (entries[(size_t) (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            consume (entries[(size_t) (start2 + i)]);
        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    /** Records waiting for the consumer. */
    int numReady() const { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { kSlots };
    std::vector<ScopeEntry> entries = std::vector<ScopeEntry> ((size_t) kSlots);
};
