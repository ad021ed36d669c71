#include "DelayLines.h"

#include <algorithm>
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

    for (auto& starts : segmentStart)
        starts.fill (0);
    for (auto& lengths : segmentLength)
        lengths.fill (0);
    for (auto& w : writePositions)
        w.fill (0);
    for (auto& written : segmentWritten)
        written.fill (0);
    for (auto& s : starved)
        s.fill (false);
    for (auto& n : lastNeeds)
        n.fill (0);
    constrained = { false, false };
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
    relayout (line, next, holding);
    lastNeeds[l] = needs;
}

void DelayLines::lineUp (int line, int j, int keep)
{
    const auto l = (size_t) line;
    const int length = segmentLength[l][(size_t) j];
    float* seg = segment (line, j);
    // Oldest first: the write head points at the oldest sample.
    std::rotate (seg, seg + writePositions[l][(size_t) j], seg + length);
    if (keep < length)
        std::memmove (seg, seg + (length - keep), sizeof (float) * (size_t) keep);
}

void DelayLines::relayout (int line, const Lengths& next, const SegmentLayout::Flags& keep)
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
            kept[j] = std::min ({ segmentWritten[l][j], lengths[j], next[j] });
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
        const bool droppedOlder = kept[j] > 0 && segmentWritten[l][j] >= lengths[j] && next[j] > lengths[j];
        if (droppedOlder)
        {
            const int unread = std::clamp (lengths[j] - lastNeeds[l][j], 0, longestEdgeFade);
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
