#include "DelayLines.h"

#include <algorithm>
#include <cstring>

namespace qv
{
void DelayLines::prepare (double fs)
{
    int64_t total = 0;
    for (int n = 1; n <= kMaxSegments; ++n)
    {
        const double seconds = std::min (kMaxTrainMs / 1000.0 / n, kSegmentMaxSeconds);
        segmentStart[(size_t) n - 1] = total;
        segmentLength[(size_t) n - 1] = (int32_t) (kSegmentHeadroomSeconds * fs) + kSegmentHeadroomSamples + (int32_t) (seconds * fs);
        total += segmentLength[(size_t) n - 1];
    }
    for (auto& line : lines)
        line.assign ((size_t) total, 0.0f);

    for (auto& w : writePositions)
        w.fill (0);
    // The lines were just zero-filled: every sample of every segment already reads as silence.
    for (auto& written : segmentWritten)
        for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
            written[j] = segmentLength[j];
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
}

void DelayLines::clearSegment (int line, int j)
{
    if (eagerClearing)
    {
        auto& memory = lines[(size_t) line];
        if (! memory.empty())
            std::memset (memory.data() + segmentStart[(size_t) j], 0, sizeof (float) * (size_t) segmentLength[(size_t) j]);
        segmentWritten[(size_t) line][(size_t) j] = segmentLength[(size_t) j];
        return;
    }
    segmentWritten[(size_t) line][(size_t) j] = 0;
}

std::vector<float> DelayLines::segmentAudio (int line, int j) const
{
    const int length = segmentLength[(size_t) j];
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
