#include "DelayLines.h"

#include <algorithm>
#include <limits>
#include <cstring>

namespace qv
{
namespace
{
// Where a moved segment's kept audio begins after older audio was dropped, it fades in: a read
// gliding out past it then fades out instead of stepping to silence. The fade covers what lay
// beyond the segment's last need, which no read reached, up to this long, and this many samples
// of the headroom's spare beyond the widest read.
constexpr double kDroppedEdgeFadeSeconds = 0.02;
constexpr int kDroppedEdgeSpareSamples = 32;
} // namespace

void DelayLines::prepare (double fs)
{
    pool = SegmentLayout::poolSamples (fs);
    longestEdgeFade = (int) (kDroppedEdgeFadeSeconds * fs);
    for (auto& line : lines)
        line.assign ((size_t) pool, 0.0f);

    forgetLayout();
    for (auto& w : writePositions)
        w.fill (0);
    for (auto& written : segmentWritten)
        written.fill (0);
    for (auto& a : active)
        a.fill (false);
}

void DelayLines::restartFromSilence()
{
    for (auto& w : writePositions)
        w.fill (0);
    for (int line = 0; line < 2; ++line)
        for (int j = 0; j < kMaxSegments; ++j)
            clearSegment (line, j);
    // Laid out afresh by the next plan, as after a prepare: where a segment's head wraps shows
    // in the last bit of fractional reads.
    forgetLayout();
}

void DelayLines::forgetLayout()
{
    for (auto& lengths : segmentLength)
        lengths.fill (0);
    for (auto& starts : segmentStart)
        starts.fill (0);
    for (auto& s : starved)
        s.fill (false);
    for (auto& n : lastNeeds)
        n.fill (0);
    constrained = { false, false };
    movingLines = { false, false };
}

void DelayLines::clearSegment (int line, int j)
{
    const int length = segmentLength[(size_t) line][(size_t) j];
    if (eagerClearing)
    {
        auto& memory = lines[(size_t) line];
        if (! memory.empty() && length > 0)
            std::memset (segment (line, j), 0, sizeof (float) * (size_t) length);
        segmentWritten[(size_t) line][(size_t) j] = length;
        return;
    }
    segmentWritten[(size_t) line][(size_t) j] = 0;
}

void DelayLines::fit (const std::array<Lengths, 2>& needs, const Flags& holding)
{
    // A caller that fits again before a spread move ended gets the move finished first.
    for (int line = 0; line < 2; ++line)
        while (movingLines[(size_t) line])
            continueMove (line, std::numeric_limits<int64_t>::max());

    int64_t toKeep = 0;
    bool everyActiveStays = true;
    for (int line = 0; line < 2; ++line)
    {
        const auto l = (size_t) line;
        bool move = constrained[l] && SegmentLayout::fits (needs[l], pool);
        for (size_t j = 0; j < (size_t) kMaxSegments && ! move; ++j)
            move = needs[l][j] > 0 && segmentLength[l][j] < needs[l][j] && ! starved[l][j];
        if (move)
        {
            toKeep += layOut (line, needs[l], holding[l]);
            for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
                everyActiveStays = everyActiveStays && (! active[l][j] || moves[l].length[j] > 0);
        }
        lastNeeds[l] = needs[l];
    }

    if (spreadMoves && toKeep > kLayoutMoveBudgetSamples && everyActiveStays)
        return;
    for (int line = 0; line < 2; ++line)
        if (movingLines[(size_t) line])
            continueMove (line, std::numeric_limits<int64_t>::max());
}

void DelayLines::continueMoves()
{
    int64_t budget = kLayoutMoveBudgetSamples;
    for (int line = 0; line < 2 && budget > 0; ++line)
        if (movingLines[(size_t) line])
            budget -= continueMove (line, budget);
}

int64_t DelayLines::layOut (int line, const Lengths& needs, const SegmentLayout::Flags& holding)
{
    const auto l = (size_t) line;
    Lengths next {};
    constrained[l] = ! SegmentLayout::plan (needs, holding, pool, next);
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
        starved[l][j] = needs[j] > 0 && next[j] < needs[j];

    auto& m = moves[l];
    int64_t at = 0, toKeep = 0;
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
    {
        m.start[j] = at;
        at += next[j];
        m.length[j] = next[j];
        m.keep[j] = holding[j] && next[j] > 0 && segmentLength[l][j] > 0;
        m.reach[j] = keptReach (l, j, needs[j]);
        m.fadeFrom[j] = lastNeeds[l][j];
        if (m.keep[j])
            toKeep += moveCost (l, j);
    }

    // Both layouts keep the segments in order, so a segment moving towards the pool's end goes
    // where only segments after it lay, and one moving towards the start where only segments
    // before it lay: taking the first kind last first, then the rest first first, each goes
    // where no audio still in use lies, and every segment not yet moved stays readable.
    m.count = 0;
    m.next = 0;
    for (size_t j = (size_t) kMaxSegments; j-- > 0;)
        if (m.keep[j] && m.start[j] > segmentStart[l][j])
            m.order[(size_t) m.count++] = (int8_t) j;
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
        if (m.keep[j] && m.start[j] <= segmentStart[l][j])
            m.order[(size_t) m.count++] = (int8_t) j;
    movingLines[l] = true;
    return toKeep;
}

int64_t DelayLines::continueMove (int line, int64_t budget)
{
    const auto l = (size_t) line;
    auto& m = moves[l];
    // Counted by what each segment may keep, not by what it holds now, so that the blocks a
    // move takes do not depend on how segments were cleared (see setEagerClearing).
    int64_t spent = 0;
    while (m.next < m.count && spent < budget)
    {
        const auto j = (size_t) m.order[(size_t) m.next++];
        spent += moveCost (l, j);
        moveSegment (line, (int) j);
    }
    if (m.next == m.count)
        finishMove (line);
    return spent;
}

void DelayLines::finishMove (int line)
{
    const auto l = (size_t) line;
    for (int j = 0; j < kMaxSegments; ++j)
        if (! moves[l].keep[(size_t) j])
            moveSegment (line, j);
    movingLines[l] = false;
}

int64_t DelayLines::moveCost (size_t l, size_t j) const
{
    const auto& m = moves[l];
    return m.keep[j] ? std::min ({ segmentLength[l][j], m.length[j], m.reach[j] }) : 0;
}

int32_t DelayLines::keptNow (size_t l, size_t j) const
{
    return std::min ((int32_t) moveCost (l, j), segmentWritten[l][j]);
}

void DelayLines::lineUp (int line, int j, int keep)
{
    const auto l = (size_t) line;
    const int length = segmentLength[l][(size_t) j];
    const int w = writePositions[l][(size_t) j];
    float* seg = segment (line, j);
    // The newest `keep` samples, oldest first, to the segment's start: the write head points
    // one past the newest. Moves only what is kept where the pieces cannot overlap, so that a
    // segment keeping little of a long one costs little.
    if (keep <= w)
    {
        std::memmove (seg, seg + (w - keep), sizeof (float) * (size_t) keep);
    }
    else if (2 * keep - w <= length)
    {
        const int older = keep - w;  // the part before the wrap, at the segment's end
        std::memmove (seg + older, seg, sizeof (float) * (size_t) w);
        std::memmove (seg, seg + (length - older), sizeof (float) * (size_t) older);
    }
    else
    {
        std::rotate (seg, seg + w, seg + length);
        if (keep < length)
            std::memmove (seg, seg + (length - keep), sizeof (float) * (size_t) keep);
    }
}

void DelayLines::moveSegment (int line, int j)
{
    const auto l = (size_t) line;
    const auto s = (size_t) j;
    const auto& m = moves[l];
    const int32_t kept = keptNow (l, s);
    const int32_t next = m.length[s];
    float* base = lines[l].data();
    if (kept > 0)
    {
        lineUp (line, j, kept);
        if (m.start[s] != segmentStart[l][s])
            std::memmove (base + m.start[s], base + segmentStart[l][s], sizeof (float) * (size_t) kept);
    }

    float* seg = base + m.start[s];
    const bool wrapped = segmentWritten[l][s] >= segmentLength[l][s];
    const bool droppedOlder = kept > 0 && next > kept && (wrapped || kept < segmentWritten[l][s]);
    if (droppedOlder)
    {
        const int unread = std::clamp ((int) kept - m.fadeFrom[s], 0, longestEdgeFade);
        const int fade = std::min (unread + kDroppedEdgeSpareSamples, (int) kept);
        for (int i = 0; i < fade; ++i)
            seg[i] *= (float) i / (float) fade;
    }
    writePositions[l][s] = next > 0 ? kept % next : 0;
    segmentWritten[l][s] = kept;
    if (eagerClearing && next > kept)
    {
        std::memset (seg + kept, 0, sizeof (float) * (size_t) (next - kept));
        segmentWritten[l][s] = next;
    }
    segmentStart[l][s] = m.start[s];
    segmentLength[l][s] = next;
    movedSamples += kept;
}

int32_t DelayLines::keptReach (size_t l, size_t j, int32_t need) const
{
    // Reads reach no further back than the segment's need, before the change or after it: what
    // lies beyond is never heard again, so a new layout moves only the reach and the margin its
    // fade-in takes (a count change then moves a few seconds of audio, not the whole pool).
    const int32_t reach = std::max (lastNeeds[l][j], need);
    if (reach <= 0)
        return std::numeric_limits<int32_t>::max();
    return reach + longestEdgeFade + kDroppedEdgeSpareSamples;
}

std::vector<float> DelayLines::segmentAudio (int line, int j) const
{
    const int length = segmentLength[(size_t) line][(size_t) j];
    const float* seg = segment (line, j);
    std::vector<float> audio (seg, seg + length);
    const int written = segmentWritten[(size_t) line][(size_t) j];
    const int last = writePositions[(size_t) line][(size_t) j] - 1;  // the latest write, one behind the head
    for (int i = 0; i < length; ++i)
    {
        const int age = ((last - i) % length + length) % length;
        if (age >= written)
            audio[(size_t) i] = 0.0f;
    }
    return audio;
}

size_t DelayLines::memoryBytes() const
{
    return (lines[0].capacity() + lines[1].capacity()) * sizeof (float);
}
} // namespace qv
