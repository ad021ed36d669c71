#include "OnsetGrains.h"

#include "PowerOfTwo.h"

#include <algorithm>
#include <cmath>

namespace qv
{
void OnsetGrains::configure (int numChannels, double newFactor, int newLatency, int newLongestSpan)
{
    channels = std::max (1, numChannels);
    factor = std::clamp (newFactor, 0.01, 1.0);
    gain = (float) std::sqrt (factor);
    latency = std::max (0, newLatency);
    longestSpan = std::max (1, newLongestSpan);
    ringFrames = nextPowerOfTwo (reach() + 8);
    ringMask = ringFrames - 1;
    history.assign ((size_t) ringFrames * (size_t) channels, 0.0f);
    reset();
}

void OnsetGrains::reset()
{
    std::fill (history.begin(), history.end(), 0.0f);
    frame = 0;
    inSpan = false;
    heads.fill ({});
    busy = 0;
}

void OnsetGrains::process (const float* const* in, const float* share, int inOffset, float* const* out, int outOffset, int n)
{
    if (history.empty())
        return;
    // Almost always there is neither a span nor a head: nothing to do but count.
    if (! inSpan && busy == 0 && std::all_of (share, share + n, [] (float s) { return s <= 0.0f; }))
    {
        frame += n;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        write (in, share, inOffset, i);
        if (busy > 0)
            playHeads (out, outOffset, i);
        ++frame;
    }
}

void OnsetGrains::write (const float* const* in, const float* share, int inOffset, int i)
{
    // Only spans are written: a head reads nothing outside its own span.
    const float s = share[i];
    if (s <= 0.0f)
    {
        if (inSpan)
            endSpan (frame);
        return;
    }
    const int w = (int) (frame & ringMask);

    if (! inSpan)
    {
        inSpan = true;
        spanStart = frame;
        spanEnergy = 0;
        spanMoment = 0;
    }
    double energy = 0;
    for (int c = 0; c < channels; ++c)
    {
        const float v = in[c][inOffset + i] * s;
        history[(size_t) (c * ringFrames + w)] = v;
        energy += (double) v * v;
    }
    spanEnergy += energy;
    spanMoment += energy * (double) (frame - spanStart);
    if (frame + 1 - spanStart >= longestSpan)
        endSpan (frame + 1);
}

void OnsetGrains::endSpan (int64_t end)
{
    inSpan = false;
    // The head stretches the span about its start; starting it earlier by the stretch of the
    // energy centre puts that centre on the latency.
    const double centre = spanEnergy > 0 ? spanMoment / spanEnergy : 0.0;
    Head head;
    head.busy = true;
    head.spanStart = spanStart;
    head.spanEnd = end;
    head.startFrame = std::max (end, spanStart + latency - (int64_t) std::lround (centre * (1.0 / factor - 1.0)));

    // All heads busy only happens with onsets far denser than any music's; the one that
    // would end first gives way.
    auto* slot = std::find_if (heads.begin(), heads.end(), [] (const Head& h) { return ! h.busy; });
    if (slot == heads.end())
        slot = std::min_element (heads.begin(), heads.end(), [] (const Head& a, const Head& b) { return a.startFrame < b.startFrame; });
    else
        ++busy;
    *slot = head;
}

void OnsetGrains::playHeads (float* const* out, int outOffset, int i)
{
    for (auto& head : heads)
    {
        if (! head.busy || frame < head.startFrame)
            continue;
        const double position = (double) head.spanStart + factor * (double) (frame - head.startFrame);
        if (position >= (double) head.spanEnd + 1.0)
        {
            head.busy = false;
            --busy;
            continue;
        }
        for (int c = 0; c < channels; ++c)
            out[c][outOffset + i] += gain * readCubic (head, c, position);
    }
}

float OnsetGrains::readCubic (const Head& head, int channel, double position) const
{
    const double floorPos = std::floor (position);
    const auto base = (int64_t) floorPos;
    const float t = (float) (position - floorPos);
    const float* line = history.data() + (size_t) channel * (size_t) ringFrames;
    // Outside its span a head hears silence, whatever the ring holds there. The same Catmull-Rom
    // as the delay lines' cubic, in its own order of operations (the last bit differs).
    auto at = [&] (int64_t k) { return k >= head.spanStart && k < head.spanEnd ? line[k & ringMask] : 0.0f; };
    const float x0 = at (base - 1);
    const float x1 = at (base);
    const float x2 = at (base + 1);
    const float x3 = at (base + 2);
    return x1 + 0.5f * t * (x2 - x0 + t * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + t * (3.0f * (x1 - x2) + x3 - x0)));
}
} // namespace qv
