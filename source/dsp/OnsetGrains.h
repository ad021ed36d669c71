#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv
{
/** Plays the start of each sound lowered by a fixed factor, whole, as one grain.

    Its input is the part of a stream that an OnsetWindow took away from the stretcher: short
    spans, each the start of a sound, silence elsewhere. When a span has gone in, one head
    reads it at the lowered rate, so that it comes out lowered and 1/factor times as long,
    and scaled by √factor so that it keeps its energy. The head starts so that the span's
    energy centre comes out `latency` samples after it went in, where the stretcher places a
    sound's energy centre too.

    configure() allocates; process() and reset() never do. */
class OnsetGrains
{
public:
    /** longestSpan bounds a span's length (a longer one goes out as several); latency is the
        delay of the spans' energy centres. */
    void configure (int channels, double factor, int latency, int longestSpan);

    void reset();

    /** Writes the grains' share of n input frames (in[c][inOffset + i] × share[i]) and adds
        the heads' output of the same frames to out[c][outOffset + i]. */
    void process (const float* const* in, const float* share, int inOffset, float* const* out, int outOffset, int n);

    /** The longest the last sample of a span can still be heard after it went in. */
    int reach() const { return std::max (latency, longestSpan) + (int) ((longestSpan + 1) / factor) + 4; }

    size_t memoryBytes() const { return history.capacity() * sizeof (float); }

    /** Heads playing or waiting to start. */
    int busyHeads() const { return busy; }

private:
    struct Head
    {
        bool busy = false;
        int64_t startFrame = 0;  // output frame of the span's first sample
        int64_t spanStart = 0;   // input frames
        int64_t spanEnd = 0;     // one past the last
    };

    void write (const float* const* in, const float* share, int inOffset, int i);
    void endSpan (int64_t end);
    void playHeads (float* const* out, int outOffset, int i);
    float readCubic (const Head& head, int channel, double position) const;

    static constexpr int kHeads = 8;

    int channels = 0;
    double factor = 1;
    float gain = 1;
    int latency = 0;
    int longestSpan = 1;

    std::vector<float> history;  // one ring per channel of the grains' share
    int ringFrames = 0;
    int ringMask = 0;
    int64_t frame = 0;  // frames written since reset

    bool inSpan = false;
    int64_t spanStart = 0;
    double spanEnergy = 0;
    double spanMoment = 0;  // energy × frames after spanStart

    std::array<Head, kHeads> heads {};
    int busy = 0;
};
} // namespace qv
