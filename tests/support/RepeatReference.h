#pragma once

#include "dsp/DelayLines.h"
#include "dsp/Machine.h"
#include "dsp/RepeatKernels.h"

#include <algorithm>

/** The repeat loop written plainly, one sample at a time, from the definitions it is made of:
    write the input, find the read point, hear the four samples around it (silent where the
    segment has not been written since it was cleared), interpolate, run the machine and the
    colour blend (MachineBlend::process), and add the result at its ramped level. The kernels
    in RepeatKernels split this into stages, vectorise and pair them; they must give these bits. */
namespace repeatref
{
/** The cubic read `delay` samples behind write position w (the sample at w written just now). */
inline float hear (const qv::RepeatStream& s, int w, double delay)
{
    const auto at = qv::readPoint (w, delay);
    float y[4];
    for (int t = 0; t < 4; ++t)
    {
        const int j = at.index - 1 + t;  // unwrapped: may lie below 0
        const int age = w - j;           // writes since sample j was written
        const int wrapped = j < 0 ? j + s.length : (j >= s.length ? j - s.length : j);
        const bool stale = s.written != nullptr && age >= *s.written;
        y[t] = stale ? 0.0f : s.seg[wrapped];
    }
    return qv::cubic (at.fraction, y[0], y[1], y[2], y[3]);
}

/** RepeatKernels::run, sample by sample. A sub-block longer than the segment runs in passes of
    at most one segment, each taking its offset from where the pass starts. */
inline int run (const qv::MachineBlend& blend, const qv::RepeatStream& s, const qv::RepeatKernels::States& states, int index)
{
    int w = s.w;
    for (int start = 0; start < s.count; start += s.length)
    {
        const int n = std::min (s.count - start, s.length);
        const double offset = s.offset + s.offsetSlope * (double) start;
        for (int k = 0; k < n; ++k)
        {
            const int at = start + k;
            s.seg[w] = s.input[at];
            if (s.written != nullptr)
                *s.written = std::min (*s.written + 1, s.length);

            double d = s.delays[at] + (offset + s.offsetSlope * (double) (k + 1));
            d = d < 2.0 ? 2.0 : std::min (d, s.longest);
            const float y = blend.process (hear (s, w, d), *states[0], *states[1], index);
            s.own[at] = y * s.levelFactor[at];
            const float g = s.from + s.change * s.rampAt[at];
            if (s.shifted == nullptr)
            {
                s.sum[at] += g * s.own[at];
            }
            else
            {
                // Heard through its shifter only, read earlier by the shifter's latency.
                const float z = blend.process (hear (s, w, std::max (2.0, d - s.latency)), *states[2], *states[3], index);
                s.shifted[at] += z * g * s.levelFactor[at];
            }
            w = w + 1 == s.length ? 0 : w + 1;
        }
    }
    return w;
}
} // namespace repeatref
