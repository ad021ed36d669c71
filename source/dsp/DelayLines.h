#pragma once

#include "AlwaysInline.h"
#include "Constants.h"
#include "SegmentLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv
{
/** The engine's two delay lines, each cut into kMaxSegments ring buffers. Segment j carries the
    step into repeat j (from 0) of a train. A repeat writes what it hears into its segment and
    reads it back a delay later.

    Each line's memory is one pool sized for its longest train (SegmentLayout); the segments in
    use are carved from it by their needs and moved when these change (fit). A move keeps the
    newest audio of the segments that hold sound, so a repeat plays on undisturbed; what a longer
    segment reaches beyond it was dropped and reads as silence, faded in at that edge so that a
    glide into it does not step.

    A segment that joins the plan must start silent. Clearing megabytes would cost a block its
    deadline, so clearing only marks the segment unwritten: it counts the writes since then, and
    a read of anything older hears silence (see segmentAudio; the repeat kernels do the same). */
class DelayLines
{
public:
    /** Which segments a plan uses, per line. */
    using Flags = std::array<std::array<bool, kMaxSegments>, 2>;
    using Lengths = SegmentLayout::Lengths;

    /** Sizes the pools for this rate and zero-fills them: no segment laid out, every one
        inactive and silent. Allocates. */
    void prepare (double sampleRate);

    /** Rewinds the write heads, lets every segment read as silence and forgets the layout. */
    void restartFromSilence();

    /** Lets the segment read as silence from now on. */
    void clearSegment (int line, int j);

    /** Lays line's segments out anew when one in use is shorter than it `needs` (0 for a segment
        not in use), or when an earlier layout that could not give every segment its need now
        can. `holding` marks the segments whose audio is to be kept. Moves audio within the
        pool; never allocates. */
    void fit (int line, const Lengths& needs, const SegmentLayout::Flags& holding);

    /** Clear segments by filling them with zeros at once, as a reference for tests. */
    void setEagerClearing (bool eager) { eagerClearing = eager; }

    float* segment (int line, int j) { return lines[(size_t) line].data() + segmentStart[(size_t) line][(size_t) j]; }
    const float* segment (int line, int j) const { return lines[(size_t) line].data() + segmentStart[(size_t) line][(size_t) j]; }
    int length (int line, int j) const { return segmentLength[(size_t) line][(size_t) j]; }
    int32_t& writePos (int line, int j) { return writePositions[(size_t) line][(size_t) j]; }
    int writePos (int line, int j) const { return writePositions[(size_t) line][(size_t) j]; }
    /** Samples written into the segment since it was last cleared, up to its length. */
    int32_t& written (int line, int j) { return segmentWritten[(size_t) line][(size_t) j]; }

    bool isActive (int line, int j) const { return active[(size_t) line][(size_t) j]; }
    void setActive (const Flags& flags) { active = flags; }

    /** Samples each line's pool holds. */
    int64_t poolSamples() const { return pool; }

    /** Segment j of a line as its repeat hears it: silent where nothing was written since it was
        cleared. Allocates; not for the audio thread. */
    std::vector<float> segmentAudio (int line, int j) const;

    size_t memoryBytes() const;

private:
    void relayout (int line, const Lengths& next, const SegmentLayout::Flags& keep, const Lengths& needs);
    /** No segment laid out: the next fit lays the lines out as after a prepare. */
    void forgetLayout();
    /** How much of segment j's newest audio a new layout keeps at most. */
    int32_t keptReach (size_t l, size_t j, int32_t need) const;
    /** Puts segment j's newest `keep` samples, oldest first, at the start of its old place. */
    void lineUp (int line, int j, int keep);

    std::array<std::vector<float>, 2> lines;
    int64_t pool = 0;
    std::array<std::array<int64_t, kMaxSegments>, 2> segmentStart {};
    std::array<Lengths, 2> segmentLength {};
    std::array<std::array<int32_t, kMaxSegments>, 2> writePositions {};
    std::array<std::array<int32_t, kMaxSegments>, 2> segmentWritten {};
    // Segments a layout could not give their need (while a delay glides down), per line.
    std::array<SegmentLayout::Flags, 2> starved {};
    std::array<bool, 2> constrained {};
    std::array<Lengths, 2> lastNeeds {};  // what the segments needed at the last fit
    int longestEdgeFade = 0;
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
