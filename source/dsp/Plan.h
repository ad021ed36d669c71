#pragma once

#include "Constants.h"

#include <algorithm>
#include <array>

namespace qv
{
/** One channel's arrangement: the time between successive repeats and how many there are. */
struct Layout
{
    double ms = 375.0;  // milliseconds between repeats
    int repeats = 7;
};

/** One repeat of a plan, with its timing, level, pitch and the delay segment that realises it. */
struct Tap
{
    int side = 0;        // output channel: 0 left, 1 right
    int input = 0;       // input channel feeding the first repeat of a chain (ignored in ping-pong)
    int unitsL = 1;      // left delay times contained in the repeat's delay
    int unitsR = 0;      // right delay times contained in it
    int chain = 0;       // 0 for the left train (and all ping-pong repeats), 1 for the right train
    int index = 0;       // place in its train, from 0
    int count = 1;       // repeats in its train
    int line = 0;        // delay line of the repeat's segment; also whose delay time the segment adds
    int segment = 0;     // segment within that line, 0 … 63
    int prev = -1;       // plan index of the repeat feeding this one, -1 for the input
    float pos = 0.0f;    // position along the curve, index / (count - 1)
    float level = 1.0f;  // linear gain sampled from the curve
    int semitones = 0;   // transposition, -24 … 24
    float offsetMs = 0.0f;      // spread offset of the repeat's delay
    float offsetStepMs = 0.0f;  // offsetMs minus that of the feeding repeat
};

/** The repeats of both channels in plan order; a repeat always comes after the one feeding it. */
struct Plan
{
    std::array<Tap, kMaxTaps> taps {};
    int count = 0;
    bool pingPong = false;
};

/** Linear interpolation of a drawn curve at position t in [0, 1]. */
inline float sampleCurve (const std::array<float, kCurvePoints>& curve, float t)
{
    const double u = std::min (1.0, (double) t) * (kCurvePoints - 1);
    const int j = std::min ((int) u, kCurvePoints - 2);
    const float f = (float) (u - j);
    return curve[(size_t) j] + (curve[(size_t) j + 1] - curve[(size_t) j]) * f;
}

/** Position of repeat i in a train of n along the curve. */
inline float trainPosition (int i, int n)
{
    return n > 1 ? (float) ((double) i / (double) (n - 1)) : 0.0f;
}

inline int clampSemitones (int s)
{
    return std::clamp (s, kMinSemitones, kMaxSemitones);
}

/** The spread a plan can realise with delay time leftMs: left repeats come earlier, so the
    segments that move a left repeat earlier give up the spread's worth (two in ping-pong, where
    each one also takes back the right repeat's lateness) and still keep kMinDelayMs of their own. */
inline double effectiveSpreadMs (double leftMs, double spreadMs, bool pingPong)
{
    const double room = (leftMs - kMinDelayMs) / (pingPong ? 2.0 : 1.0);
    return std::clamp (room, 0.0, spreadMs);
}

/** Sets every repeat's spread offset and what its own segment adds. Apart, each train keeps to
    one side and its offset grows along it: max(1, index) spreads. In ping-pong the sides
    alternate along one chain, so a growing offset would make every segment step further back
    and forth; there a left repeat comes one spread early and a right one one spread late. */
inline void applySpread (Plan& plan, double spreadMs)
{
    for (int k = 0; k < plan.count; ++k)
    {
        auto& t = plan.taps[(size_t) k];
        const double spreads = plan.pingPong ? 1.0 : (double) std::max (1, t.index);
        t.offsetMs = (float) (spreads * (t.side == 1 ? spreadMs : -spreadMs));
        t.offsetStepMs = t.offsetMs - (t.prev >= 0 ? plan.taps[(size_t) t.prev].offsetMs : 0.0f);
    }
}

/** Turns the two layouts and the drawn data into the repeats to play.
    curveR, pitch and pitchR may be null: a null right curve uses the left one, a null pitch
    array transposes nothing (a null right pitch array falls back to the left one). Pure. */
inline Plan makePlan (const Layout& left, const Layout& right, bool pingPong, bool stereo,
                      const std::array<float, kCurvePoints>& curve, double spreadMs,
                      const std::array<float, kCurvePoints>* curveR,
                      const std::array<int, kPitchSteps>* pitch,
                      const std::array<int, kPitchSteps>* pitchR, bool stackPitch)
{
    Plan plan;
    plan.pingPong = pingPong && stereo;

    // Repeat i's own step added, when stacking, to the pitch of the repeat feeding it.
    auto pitchOf = [stackPitch] (const std::array<int, kPitchSteps>* source, int i, int previous)
    {
        if (source == nullptr)
            return 0;
        const int own = (*source)[(size_t) std::min (i, kPitchSteps - 1)];
        return clampSemitones (stackPitch && i > 0 ? own + previous : own);
    };

    auto emit = [&plan] (const Tap& t) { plan.taps[(size_t) plan.count++] = t; };

    if (plan.pingPong)
    {
        int n = (left.repeats + right.repeats + 1) / 2;

        if (left.repeats + right.repeats + 1 >= 4)
        {
            for (int k = 1; k < n; ++k)
            {
                const double delay = ((k + 2) / 2) * left.ms + ((k + 1) / 2) * right.ms;
                if (delay > kMaxTrainMs)
                {
                    n = k;
                    break;
                }
            }
        }

        for (int i = 0; i < n && i < kMaxTaps; ++i)
        {
            Tap t;
            t.side = i % 2;
            t.input = 0;
            t.unitsL = (i + 2) / 2;
            t.unitsR = (i + 1) / 2;
            t.chain = 0;
            t.index = i;
            t.count = n;
            t.line = i % 2;
            t.segment = i / 2;
            t.prev = i - 1;
            t.pos = trainPosition (i, n);
            const bool fromRight = (i % 2 == 1) && curveR != nullptr;
            t.level = sampleCurve (fromRight ? *curveR : curve, t.pos);

            const auto* source = (i % 2 == 1 && pitchR != nullptr) ? pitchR : pitch;
            if (i == 0)
                t.semitones = pitch != nullptr ? clampSemitones ((*pitch)[0]) : 0;
            else
                t.semitones = pitchOf (source, i, plan.taps[(size_t) i - 1].semitones);
            emit (t);
        }
    }
    else
    {
        const int nL = std::min (left.repeats, kMaxRepeats);
        for (int i = 0; i < nL; ++i)
        {
            Tap t;
            t.side = 0;
            t.input = 0;
            t.unitsL = i + 1;
            t.unitsR = 0;
            t.chain = 0;
            t.index = i;
            t.count = nL;
            t.line = 0;
            t.segment = i;
            t.prev = i - 1;
            t.pos = trainPosition (i, nL);
            t.level = sampleCurve (curve, t.pos);
            t.semitones = pitchOf (pitch, i, i > 0 ? plan.taps[(size_t) i - 1].semitones : 0);
            emit (t);
        }

        if (stereo)
        {
            const int nR = std::min (right.repeats, kMaxRepeats);
            const int first = plan.count;
            const auto* source = pitchR != nullptr ? pitchR : pitch;
            for (int i = 0; i < nR; ++i)
            {
                Tap t;
                t.side = 1;
                t.input = 1;
                t.unitsL = 0;
                t.unitsR = i + 1;
                t.chain = 1;
                t.index = i;
                t.count = nR;
                t.line = 1;
                t.segment = i;
                t.prev = i == 0 ? -1 : first + i - 1;
                t.pos = trainPosition (i, nR);
                t.level = sampleCurve (curveR != nullptr ? *curveR : curve, t.pos);
                t.semitones = pitchOf (source, i, i > 0 ? plan.taps[(size_t) (first + i - 1)].semitones : 0);
                emit (t);
            }
        }
    }

    const double spread = stereo ? effectiveSpreadMs (left.ms, spreadMs, plan.pingPong) : 0.0;
    if (spread > 0.0)
        applySpread (plan, spread);

    return plan;
}
} // namespace qv
