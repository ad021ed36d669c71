#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{
inline constexpr double kGlideStageSeconds = 0.04;  // time constant of each of the two stages
inline constexpr double kGlideSnapSamples = 1e-6;   // a glide this close to its target has arrived

/** A line's delay time on its way to a new target, in samples, tape-like: the repeats bend in
    pitch while it moves. Two one-pole stages with the same time constant run in series
    (critically damped): the delay follows 1 − (1 + t/τ)·e^(−t/τ) of a step, so the read speed
    (1 − the delay's change per sample) starts and ends each move smoothly, never jumps and never
    overshoots. A single one-pole would jump the speed at once, a kink every repeat plays back.
    With τ = 40 ms a step is 63 % done after about 86 ms and within a sample after half a second. */
class DelayGlide
{
public:
    void prepare (double sampleRate) { coefficient = 1.0 - std::exp (-1.0 / (kGlideStageSeconds * sampleRate)); }

    /** Stands still at `delay`, as at the start of playback. */
    void jumpTo (double delay)
    {
        first = second = delay;
        lastChange = 0.0;
    }

    /** Whether the delay stands still at `target`, where next would return it unchanged: the
        common case, in which a caller may skip the stages' arithmetic. */
    bool rest (double target)
    {
        if (first != target || second != target)
            return false;
        lastChange = 0.0;
        return true;
    }

    /** Advances one sample towards `target`; returns the delay for that sample. */
    double next (double target)
    {
        first += (target - first) * coefficient;
        const double before = second;
        second += (first - second) * coefficient;
        lastChange = second - before;
        return second;
    }

    /** The stages only approach their target; once both are this close, the delay is there and
        steady delays read whole samples again. */
    void arriveIfClose (double target)
    {
        if (std::abs (target - first) < kGlideSnapSamples && std::abs (target - second) < kGlideSnapSamples)
            jumpTo (target);
    }

    double current() const { return second; }
    /** The longest delay the glide reaches before it arrives at `target`: the stages move
        towards it without overshooting, so no further than where either stands or the target. */
    double farthest (double target) const { return std::max ({ first, second, target }); }

    /** How fast the read point moves through the line, in samples per sample, at the latest step:
        1 while the delay holds, less while it grows (below 0 the repeat runs backwards). */
    double readSpeed() const { return 1.0 - lastChange; }

private:
    double coefficient = 0.0;
    double first = 0.0, second = 0.0;
    double lastChange = 0.0;
};
} // namespace qv
