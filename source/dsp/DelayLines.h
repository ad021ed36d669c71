#pragma once

#include "AlwaysInline.h"
#include "Constants.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv
{
inline constexpr int kMaxSegments = kMaxRepeats;  // per delay line
inline constexpr double kSegmentHeadroomSeconds = 0.042;
inline constexpr int kSegmentHeadroomSamples = 16;
inline constexpr double kSegmentMaxSeconds = 8.0;

/** The engine's two delay lines, each cut into kMaxSegments ring buffers. Segment j carries the
    step into repeat j (from 0) of a train: that repeat lies at most kMaxTrainMs late, so the step
    is at most kMaxTrainMs / (j + 1) (and kSegmentMaxSeconds), plus headroom for the glide, the
    modulation and the spread. A repeat writes what it hears into its segment and reads it back a
    delay later.

    A segment that joins the plan must start silent. Clearing megabytes would cost a block its
    deadline, so clearing only marks the segment unwritten: it counts the writes since then, and
    a read of anything older hears silence (see segmentAudio; the repeat kernels do the same). */
class DelayLines
{
public:
    /** Which segments a plan uses, per line. */
    using Flags = std::array<std::array<bool, kMaxSegments>, 2>;

    /** Sizes and zero-fills the lines for this rate: every segment inactive and silent. Allocates. */
    void prepare (double sampleRate);

    /** Rewinds the write heads and lets every segment read as silence. */
    void restartFromSilence();

    /** Lets the segment read as silence from now on. */
    void clearSegment (int line, int j);

    /** Clear segments by filling them with zeros at once, as a reference for tests. */
    void setEagerClearing (bool eager) { eagerClearing = eager; }

    float* segment (int line, int j) { return lines[(size_t) line].data() + segmentStart[(size_t) j]; }
    const float* segment (int line, int j) const { return lines[(size_t) line].data() + segmentStart[(size_t) j]; }
    int length (int j) const { return segmentLength[(size_t) j]; }
    int32_t& writePos (int line, int j) { return writePositions[(size_t) line][(size_t) j]; }
    int writePos (int line, int j) const { return writePositions[(size_t) line][(size_t) j]; }
    /** Samples written into the segment since it was last cleared, up to its length. */
    int32_t& written (int line, int j) { return segmentWritten[(size_t) line][(size_t) j]; }

    bool isActive (int line, int j) const { return active[(size_t) line][(size_t) j]; }
    void setActive (const Flags& flags) { active = flags; }

    /** Segment j of a line as its repeat hears it: silent where nothing was written since it was
        cleared. Allocates; not for the audio thread. */
    std::vector<float> segmentAudio (int line, int j) const;

    size_t memoryBytes() const;

private:
    std::array<std::vector<float>, 2> lines;
    std::array<int64_t, kMaxSegments> segmentStart {};
    std::array<int32_t, kMaxSegments> segmentLength {};
    std::array<std::array<int32_t, kMaxSegments>, 2> writePositions {};
    std::array<std::array<int32_t, kMaxSegments>, 2> segmentWritten {};
    Flags active {};
    bool eagerClearing = false;
};

// Reading a segment between its samples.

/** Where a read at `delay` samples behind write index w falls: the sample before it and the
    fraction past that sample. */
struct ReadPoint
{
    int index;
    float fraction;
};

QV_ALWAYS_INLINE ReadPoint readPoint (int w, double delay)
{
    const double p = (double) w - delay;
    // floor without the library call: truncate, then step down for negative fractions.
    int i = (int) p;
    i = (double) i > p ? i - 1 : i;
    return { i, (float) (p - (double) i) };
}

/** The four samples around a read point, at i - 1 … i + 2 of the segment, wrapped once. */
QV_ALWAYS_INLINE void readTaps (const float* seg, int length, int i, float& y0, float& y1, float& y2, float& y3)
{
    if ((unsigned) (i - 1) < (unsigned) (length - 3))
    {
        // All four inside the segment: the usual case, without the wrap tests.
        const float* y = seg + (i - 1);
        y0 = y[0];
        y1 = y[1];
        y2 = y[2];
        y3 = y[3];
        return;
    }
    auto at = [seg, length] (int j)
    {
        if (j < 0)
            j += length;
        else if (j >= length)
            j -= length;
        return seg[j];
    };
    y0 = at (i - 1);
    y1 = at (i);
    y2 = at (i + 1);
    y3 = at (i + 2);
}

/** Catmull-Rom between y1 and y2. */
QV_ALWAYS_INLINE float cubic (float f, float y0, float y1, float y2, float y3)
{
    const float c0 = y1;
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * f + c2) * f + c1) * f + c0;
}

/** The cubic at a read point, from the segment of `length` samples. */
QV_ALWAYS_INLINE float readAt (const float* seg, int length, int i, float fraction)
{
    float y0, y1, y2, y3;
    readTaps (seg, length, i, y0, y1, y2, y3);
    return cubic (fraction, y0, y1, y2, y3);
}
} // namespace qv
