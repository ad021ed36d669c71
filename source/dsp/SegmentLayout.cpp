#include "SegmentLayout.h"

#include <algorithm>
#include <cmath>

namespace qv
{
int SegmentLayout::headroom (double fs)
{
    return (int) (kSegmentHeadroomSeconds * fs) + kSegmentHeadroomSamples;
}

int64_t SegmentLayout::poolSamples (double fs)
{
    const auto train = (int64_t) std::ceil (kMaxTrainMs / 1000.0 * fs);
    return std::max (train + (int64_t) kMaxSegments * headroom (fs), (int64_t) kMaxSegments * kSegmentMinimumSamples);
}

int32_t SegmentLayout::need (double delaySamples, double fs)
{
    const double delay = std::clamp (delaySamples, 0.0, kMaxDelayMs / 1000.0 * fs);
    return std::max ((int32_t) std::ceil (delay) + headroom (fs), (int32_t) kSegmentMinimumSamples);
}

bool SegmentLayout::fits (const Lengths& needs, int64_t pool)
{
    int64_t total = 0;
    for (auto n : needs)
        total += n;
    return total <= pool;
}

bool SegmentLayout::plan (const Lengths& needs, const Flags& holding, int64_t pool, Lengths& lengths)
{
    lengths.fill (0);
    int inUse = 0;
    int64_t total = 0, held = 0;
    int others = 0;
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
    {
        if (needs[j] <= 0)
            continue;
        ++inUse;
        total += needs[j];
        if (holding[j])
            held += needs[j];
        else
            ++others;
    }
    if (inUse == 0)
        return true;

    if (total <= pool)
    {
        // The rest shared evenly: a longer delay or a repeat less then fits without moving audio.
        const auto share = (int32_t) ((pool - total) / inUse);
        for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
            if (needs[j] > 0)
                lengths[j] = needs[j] + share;
        return true;
    }

    const int64_t rest = pool - held;
    if (rest >= (int64_t) others * kSegmentMinimumSamples)
    {
        const auto share = (int32_t) (others > 0 ? rest / others : 0);
        for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
            if (needs[j] > 0)
                lengths[j] = holding[j] ? needs[j] : share;
        return false;
    }

    // Not even the sound held fits (delays changed again while gliding): every segment gets an
    // even share, and reads beyond it are held at its end.
    const auto even = (int32_t) (pool / inUse);
    for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
        if (needs[j] > 0)
            lengths[j] = even;
    return false;
}
} // namespace qv
