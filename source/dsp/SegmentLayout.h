#pragma once

#include "Constants.h"

#include <array>
#include <cstdint>

namespace qv
{
inline constexpr int kMaxSegments = kMaxRepeats;  // per delay line
// Room a segment keeps beyond its line's delay: the spread (a ping-pong step moves by two
// spreads), the tape's wow, the carried fractions and the cubic's taps.
inline constexpr double kSegmentHeadroomSeconds = 0.042;
inline constexpr int kSegmentHeadroomSamples = 16;
// The shortest segment in use: a sub-block's writes and reads fit in it (see RepeatKernels).
inline constexpr int kSegmentMinimumSamples = 2 * 512 + 16;
// Audio a new layout moves in one block at most when it can spread the move over blocks (one
// segment goes whole, however long): 512 kB, a small part of a short block's time.
inline constexpr int64_t kLayoutMoveBudgetSamples = 1 << 17;

/** How one delay line's memory is shared among its segments.

    A line holds one train: its repeats step by the line's delay, and the train ends by
    kMaxTrainMs, so n segments in use need at most kMaxTrainMs plus n headrooms together. The
    line's memory is one pool of that size; the segments in use get what their delay needs and
    share the rest, so that most changes of time or count need no new layout. Pure arithmetic. */
class SegmentLayout
{
public:
    using Lengths = std::array<int32_t, kMaxSegments>;
    using Flags = std::array<bool, kMaxSegments>;

    /** The headroom a segment keeps beyond its delay at this rate, in samples. */
    static int headroom (double sampleRate);
    /** Samples a line holds at this rate: the longest train with its headrooms. */
    static int64_t poolSamples (double sampleRate);
    /** What a segment reading up to `delaySamples` (its line's delay, gliding or not) needs. */
    static int32_t need (double delaySamples, double sampleRate);

    /** Lengths for the segments with a non-zero need (the others get none), within the pool.
        When the needs do not fit (a delay gliding down while repeats join), the segments that
        hold sound (`holding`) get theirs first and the others share what is left, at least
        kSegmentMinimumSamples each; returns false then. */
    static bool plan (const Lengths& needs, const Flags& holding, int64_t pool, Lengths& lengths);

    /** Whether these needs fit the pool together. */
    static bool fits (const Lengths& needs, int64_t pool);
};
} // namespace qv
