#pragma once

#include "Plan.h"

#include <array>

namespace qv
{
/** Everything besides the drawn arrays that a plan is made from. */
struct PlanSettings
{
    Layout left;
    Layout right;
    bool pingPong = false;
    bool stereo = true;
    double spreadMs = 0.0;
    bool stackPitch = false;

    // Field by field, so that padding never counts and a NaN time never matches (and rebuilds).
    bool operator== (const PlanSettings& o) const
    {
        return left.ms == o.left.ms && left.repeats == o.left.repeats
            && right.ms == o.right.ms && right.repeats == o.right.repeats
            && pingPong == o.pingPong && stereo == o.stereo
            && spreadMs == o.spreadMs && stackPitch == o.stackPitch;
    }

    bool operator!= (const PlanSettings& o) const { return ! (*this == o); }
};

/** Holds the audio thread's copy of the drawn data and the plan made from it, and remakes the
    plan only when the settings or the drawn copy changed. A plan is a pure function of its
    inputs, so the kept one is exactly what a fresh makePlan would give; it costs a comparison
    of a few fields instead of sampling every repeat on every block. */
class PlanCache
{
public:
    // The drawn data the plan is made from; whoever changes them calls invalidate() afterwards.
    std::array<float, kCurvePoints> curveL {}, curveR {};
    std::array<int, kPitchSteps> pitchL {}, pitchR {};

    void invalidate() { valid = false; }

    const Plan& planFor (const PlanSettings& settings)
    {
        if (! valid || settings != made)
        {
            plan = makePlan (settings.left, settings.right, settings.pingPong, settings.stereo, curveL,
                             settings.spreadMs, &curveR, &pitchL, &pitchR, settings.stackPitch);
            made = settings;
            valid = true;
        }
        return plan;
    }

private:
    Plan plan;
    PlanSettings made;
    bool valid = false;
};
} // namespace qv
