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

void DelayLines::fit (int line, const Lengths& needs, const SegmentLayout::Flags& holding)
{
    const auto l = (size_t) line;
    bool move = constrained[l] && SegmentLayout::fits (needs, pool);
    for (size_t j = 0; j < (size_t) kMaxSegments && ! move; ++j)
        move = needs[j] > 0 && segmentLength[l][j] < needs[j] && ! starved[l][j];
    if (! move)
    {
        lastNeeds[l] = needs;
        return;
    }

    Lengths next {};
    constrained[l] = ! SegmentLayout::plan (needs, holding, pool, next);
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
        starved[l][j] = needs[j] > 0 && next[j] < needs[j];
    relayout (line, next, holding, needs);
    lastNeeds[l] = needs;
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

void DelayLines::relayout (int line, const Lengths& next, const SegmentLayout::Flags& keep, const Lengths& needs)
{
    const auto l = (size_t) line;
    auto& lengths = segmentLength[l];
    auto& starts = segmentStart[l];
    float* base = lines[l].data();

    std::array<int32_t, kMaxSegments> kept {};
    std::array<int64_t, kMaxSegments> nextStart {};
    int64_t at = 0;
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
    {
        nextStart[j] = at;
        at += next[j];
        if (keep[j] && next[j] > 0 && lengths[j] > 0)
            kept[j] = std::min ({ segmentWritten[l][j], lengths[j], next[j], keptReach (l, j, needs[j]) });
        if (kept[j] > 0)
            lineUp (line, (int) j, kept[j]);
    }

    // The segments keep their order, so moving the kept audio towards the start in ascending
    // order and towards the end in descending order never overwrites audio still to be moved.
    auto move = [&] (size_t j)
    {
        if (kept[j] > 0 && nextStart[j] != starts[j])
            std::memmove (base + nextStart[j], base + starts[j], sizeof (float) * (size_t) kept[j]);
    };
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
        if (nextStart[j] < starts[j])
            move (j);
    for (size_t j = (size_t) kMaxSegments; j-- > 0;)
        if (nextStart[j] > starts[j])
            move (j);

    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
    {
        float* seg = base + nextStart[j];
        const bool wrapped = segmentWritten[l][j] >= lengths[j];
        const bool droppedOlder = kept[j] > 0 && next[j] > kept[j] && (wrapped || kept[j] < segmentWritten[l][j]);
        if (droppedOlder)
        {
            const int unread = std::clamp ((int) kept[j] - lastNeeds[l][j], 0, longestEdgeFade);
            const int fade = std::min (unread + kDroppedEdgeSpareSamples, (int) kept[j]);
            for (int i = 0; i < fade; ++i)
                seg[i] *= (float) i / (float) fade;
        }
        writePositions[l][j] = next[j] > 0 ? kept[j] % next[j] : 0;
        segmentWritten[l][j] = kept[j];
        if (eagerClearing && next[j] > kept[j])
        {
            std::memset (seg + kept[j], 0, sizeof (float) * (size_t) (next[j] - kept[j]));
            segmentWritten[l][j] = next[j];
        }
        starts[j] = nextStart[j];
        lengths[j] = next[j];
    }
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
