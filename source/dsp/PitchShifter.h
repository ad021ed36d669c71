#pragma once

#include "OnsetGrains.h"
#include "OnsetWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch
{
class SoundTouch;
}

namespace qv
{
/** Transposes a multichannel stream by a fixed factor without changing its duration.

    A thin adapter over SoundTouch (WSOLA time stretch plus resampling). SoundTouch hands out
    its output in bursts, trims the start of its stream and delays it by an amount that depends
    on the factor; the adapter hides all of that behind a queue, so that every call returns as
    many samples as it was given and the input comes out transposed after latency() samples,
    the same latency for every factor of the semitone grid 2^(k / 12), k = -24 … 24.

    Lowering by more than a semitone, SoundTouch drops whole sequences of its stream, and a
    short sound that falls there is lost. For those factors an OnsetWindow takes the start of
    every sound away from SoundTouch and OnsetGrains play it, whole, on the same latency.

    configure() and setTransposeFactor() allocate and may take a while (the first configure of
    a given size measures SoundTouch's timing); process() and reset() never allocate. */
class PitchShifter
{
public:
    PitchShifter();
    ~PitchShifter();
    PitchShifter (PitchShifter&&) noexcept;
    PitchShifter& operator= (PitchShifter&&) noexcept;

    /** blockSamples becomes SoundTouch's sequence length and intervalSamples its seek window;
        the overlap keeps SoundTouch's default proportion to the sequence (8 ms in 60 ms). */
    void configure (int channels, int blockSamples, int intervalSamples);

    /** Frequency ratio, e.g. 2 for an octave up. Leaves the shifter reset. */
    void setTransposeFactor (float factor);

    /** Back to silence: nothing of earlier input will come out. */
    void reset();

    /** True while something of the input given since the last reset may still come out: from
        the last non-zero input sample until its transposed tail, the stretcher's smear
        included, has been handed out. A shifter that no longer holds output can be reset
        without cutting a sound. */
    bool holdsOutput() const { return framesSinceSound < holdFrames; }

    /** Frames after the last non-zero input sample within which output can still arrive. */
    int holdLength() const { return holdFrames; }

    /** Consumes numIn samples per channel and writes numOut; the two must be equal. */
    void process (const float* const* in, int numIn, float* const* out, int numOut);

    /** SoundTouch's own delay for the current factor (negative when it trims more of the
        start of its stream than it delays it). */
    int inputLatency() const { return stretchDelay; }
    /** The silence the adapter's queue puts ahead of SoundTouch's output. */
    int outputLatency() const { return queuePadding; }
    int latency() const { return stretchDelay + queuePadding; }

    int getChannels() const { return channels; }

    /** Frames SoundTouch delivered too late since the last reset (handed out as silence and
        dropped on arrival, so the timing held). Zero unless the measured backlog was exceeded. */
    int64_t lateFrames() const { return lateTotal; }

    /** Bytes of the adapter's own buffers (SoundTouch's internal buffers come on top). */
    size_t memoryBytes() const
    {
        return (queue.capacity() + interleaved.capacity() + grainShares.capacity()) * sizeof (float) + grains.memoryBytes();
    }


    /** How the stretcher's stream lags the input, and how far its output may fall behind. */
    struct Timing
    {
        int delay = 0;    // mean offset of the output's energy centre from the input's, samples
        int backlog = 0;  // most samples the output stream ever lags the input count by
        int tail = 0;     // furthest the output of a sound reaches past the sound's end
    };

    /** Measures SoundTouch's timing for one configuration and factor (short noise hits in,
        energy centres out). Deterministic; cached, since all shifters of one size share the
        figures. */
    static Timing measureTiming (int channels, int blockSamples, int intervalSamples, float factor);

    /** The common latency of the 49 semitone factors for this configuration. */
    static int commonLatency (int channels, int blockSamples, int intervalSamples);

private:
    void queueSilence (int numFrames);
    void drainStretcher();
    void setUpGrains();
    /** Runs the onset window over a chunk: the grains' shares, and the rest left in `interleaved`. */
    void splitOnsets (const float* const* in, int offset, int numFrames);

    std::unique_ptr<soundtouch::SoundTouch> stretcher;
    int channels = 0;
    int blockSamples = 0;
    int intervalSamples = 0;
    float factor = 1.0f;
    int targetLatency = 0;
    int stretchDelay = 0;
    int queuePadding = 0;

    // Interleaved ring of output frames waiting to be handed out.
    std::vector<float> queue;
    int queueFrames = 0;  // capacity in frames
    int readFrame = 0;
    int readyFrames = 0;
    // Frames handed out as silence because the stretcher was late; dropped when they arrive so
    // that the timing stays put.
    int64_t owedFrames = 0;
    int64_t lateTotal = 0;

    int holdFrames = 0;        // see holdLength()
    int framesSinceSound = 0;  // input frames since the last non-zero one, up to holdFrames

    std::vector<float> interleaved;  // scratch for one chunk of input or output

    bool grainsOn = false;
    OnsetWindow onsets;
    OnsetGrains grains;
    std::vector<float> grainShares;  // of the input, one chunk
};
} // namespace qv
