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
    use are carved from it by their needs and moved when these change (fit); a move of more audio
    than a block should move goes over several blocks. A move keeps the newest audio of the
    segments that hold sound, so a repeat plays on undisturbed; what a longer segment reaches
    beyond it was dropped and reads as silence, faded in at that edge so that a glide into it
    does not step.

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

    /** Lays each line's segments out anew when one in use is shorter than it `needs` (0 for a
        segment not in use), or when an earlier layout that could not give every segment its
        need now can. `holding` marks the segments whose audio is to be kept. Moves audio within
        the pools; never allocates.

        When the audio to keep is more than one block should move (kLayoutMoveBudgetSamples) and
        every segment in use now (setActive) keeps a place, the move is spread: it begins here
        and goes on in continueMoves, segment by segment, while the segments in use now stay
        readable and writable where they are or where they went. Until moving() ends, the caller
        runs only the repeats of the segments in use before this fit, and fits nothing anew. */
    void fit (const std::array<Lengths, 2>& needs, const Flags& holding);

    /** Moves the next segments of a spread move, about one block's budget of audio (at least
        one segment), and finishes the move when none are left. */
    void continueMoves();
    /** Whether a spread move is still under way. */
    bool moving() const { return movingLines[0] || movingLines[1]; }
    /** Samples of audio moved since prepare, for tests and tools. */
    int64_t samplesMoved() const { return movedSamples; }

    /** Make every move at once, as a reference for tests. */
    void setSpreadMoves (bool spread) { spreadMoves = spread; }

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
    /** Plans line's new layout (SegmentLayout::plan) and prepares the move to it: where each
        segment goes, what it keeps and the order they go in. Returns the move's cost. */
    int64_t layOut (int line, const Lengths& needs, const SegmentLayout::Flags& holding);
    /** Samples segment j's move costs at most, whatever it holds now (see continueMove). */
    int64_t moveCost (size_t l, size_t j) const;
    /** Moves segment j to its place in the new layout with the newest audio it keeps. */
    void moveSegment (int line, int j);
    /** Places the segments that keep nothing, once no audio in use lies where they go. */
    void finishMove (int line);
    /** Moves the line's next segments until about `budget` samples were moved; returns how many. */
    int64_t continueMove (int line, int64_t budget);
    /** No segment laid out: the next fit lays the lines out as after a prepare. */
    void forgetLayout();
    /** How much of segment j's newest audio a new layout keeps at most. */
    int32_t keptReach (size_t l, size_t j, int32_t need) const;
    /** Puts segment j's newest `keep` samples, oldest first, at the start of its old place. */
    void lineUp (int line, int j, int keep);
    /** Audio segment j may keep under the move in progress, from what it holds now. */
    int32_t keptNow (size_t l, size_t j) const;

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

    // A move from the current layout to the next, per line: where each segment goes, the most of
    // its newest audio it keeps, and the order the segments with audio go in (those moving
    // towards the pool's end last first, then the rest first first: each then goes where no
    // audio still in use lies).
    struct Move
    {
        std::array<int64_t, kMaxSegments> start {};
        Lengths length {};
        std::array<int32_t, kMaxSegments> reach {};
        Lengths fadeFrom {};  // the segment's need before the move: no read reached beyond it
        SegmentLayout::Flags keep {};
        std::array<int8_t, kMaxSegments> order {};
        int count = 0;  // segments in order
        int next = 0;   // the next of them to move
    };
    std::array<Move, 2> moves {};
    std::array<bool, 2> movingLines {};
    bool spreadMoves = true;
    int64_t movedSamples = 0;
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
