#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

/** A single-producer, single-consumer queue of mono samples from the audio thread to the editor.
    A full queue drops what does not fit; the audio thread never waits. */
class Analyzer
{
public:
    static constexpr int kCapacity = 32768;  // slots; one stays empty, so 32767 samples fit

    Analyzer() : fifo (kCapacity), buffer ((size_t) kCapacity, 0.0f) {}

    /** Audio thread: appends the mono mix of at most two channels, as much as fits. */
    void push (const float* const* channels, int numChannels, int numSamples)
    {
        const int n = juce::jmin (numSamples, fifo.getFreeSpace());
        if (n <= 0 || numChannels <= 0)
            return;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (n, start1, size1, start2, size2);
        writeMono (channels, numChannels, 0, start1, size1);
        writeMono (channels, numChannels, size1, start2, size2);
        fifo.finishedWrite (size1 + size2);
    }

    /** Audio thread: appends n silent samples, as many as fit. */
    void pushSilence (int numSamples)
    {
        const int n = juce::jmin (numSamples, fifo.getFreeSpace());
        if (n <= 0)
            return;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (n, start1, size1, start2, size2);
        std::fill_n (buffer.data() + start1, size1, 0.0f);
        std::fill_n (buffer.data() + start2, size2, 0.0f);
        fifo.finishedWrite (size1 + size2);
    }

    /** Message thread: hands every waiting sample, in order, to `consume (const float*, int)`. */
    template <typename Consumer>
    int drain (Consumer&& consume)
    {
        const int ready = fifo.getNumReady();
        if (ready <= 0)
            return 0;

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);
        if (size1 > 0)
            consume (buffer.data() + start1, size1);
        if (size2 > 0)
            consume (buffer.data() + start2, size2);
        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    juce::AbstractFifo fifo;
    std::vector<float> buffer;

private:
    void writeMono (const float* const* channels, int numChannels, int from, int start, int size)
    {
        float* dest = buffer.data() + start;
        if (numChannels >= 2)
            for (int i = 0; i < size; ++i)
                dest[i] = (channels[0][from + i] + channels[1][from + i]) * 0.5f;
        else
            for (int i = 0; i < size; ++i)
                dest[i] = channels[0][from + i];
    }
};
