#pragma once

#include "Plan.h"

#include <algorithm>

// When each repeat of a setup sounds, for the editor's pictures. Times do not depend on the
// drawn curves or pitch steps, so they come from a plan built with a silent curve.
namespace qv
{
/** Delay of one repeat after the dry signal, in milliseconds. */
inline double repeatTimeMs (const Tap& tap, const Layout& left, const Layout& right)
{
    return tap.unitsL * left.ms + tap.unitsR * right.ms + tap.offsetMs;
}

/** The repeats of a setup, with their timing only (silent, untransposed). */
inline Plan timingPlan (const Layout& left, const Layout& right, bool pingPong, bool stereo, double spreadMs)
{
    static const std::array<float, kCurvePoints> silent {};
    return makePlan (left, right, pingPong, stereo, silent, spreadMs, nullptr, nullptr, nullptr, false);
}

/** Time of the latest repeat of a plan, in milliseconds (0 for an empty plan). */
inline double lastRepeatMs (const Plan& plan, const Layout& left, const Layout& right)
{
    double last = 0.0;
    for (int i = 0; i < plan.count; ++i)
        last = std::max (last, repeatTimeMs (plan.taps[(size_t) i], left, right));
    return last;
}

/** Time shown across a picture of the repeats: up to the last repeat plus half the shorter delay,
    so the last repeat never sits on the right edge. */
inline double repeatSpanMs (const Plan& timing, const Layout& left, const Layout& right, bool stereo)
{
    const double shortest = stereo ? std::min (left.ms, right.ms) : left.ms;
    return lastRepeatMs (timing, left, right) + 0.5 * shortest;
}
} // namespace qv
