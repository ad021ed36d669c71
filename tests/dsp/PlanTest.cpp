/*
 * Checks how qv::makePlan turns two layouts (a delay time and a repeat count), the mode flags,
 * level curves, a spread and pitch steps into a flat list of taps. The tests read taps by index:
 * two separate trains lie one after the other, left first, so the right train starts at the left
 * one's count, while a ping-pong plan is one chain with left on even and right on odd indices.
 * Expected values are worked out by hand for single features, and the last test sweeps many
 * layouts for rules that hold whatever the input. No audio runs and the tests share no state.
 */
#include "dsp/Plan.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Curve = std::array<float, qv::kCurvePoints>;
using Steps = std::array<int, qv::kPitchSteps>;

// Falls evenly from 1 to 0, so the level at position x is 1 - x and a tap that samples the wrong
// position shows a wrong level.
Curve ramp()
{
    Curve c {};
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = 1.0f - (float) i / 127.0f;
    return c;
}

// A flat curve gives the same level at any position, so the level alone tells which curve a tap
// read.
Curve constant (float v)
{
    Curve c {};
    c.fill (v);
    return c;
}

// With one value throughout, a tap's semitones show which array was read and how many steps were
// added up.
Steps steps (int v)
{
    Steps s {};
    s.fill (v);
    return s;
}

// Delay from the input to the tap: whole left and right delay times plus the signed spread offset.
// Three left units of 1000 ms and two right units of 500 ms with no offset make 4000 ms.
double nominalDelayMs (const qv::Tap& t, const qv::Layout& l, const qv::Layout& r)
{
    return t.unitsL * l.ms + t.unitsR * r.ms + t.offsetMs;
}
} // namespace

TEST (Plan, StereoTrainsChainPerSide)
{
    const qv::Layout l { 375, 7 }, r { 375, 7 };
    const auto curve = ramp();
    const auto p = qv::makePlan (l, r, false, true, curve, 0.0, nullptr, nullptr, nullptr, false);
    // Seven left taps at 0 to 6, then seven right ones at 7 to 13, hence the + 7 below.
    ASSERT_EQ (p.count, 14);
    EXPECT_FALSE (p.pingPong);
    for (int i = 0; i < 7; ++i)
    {
        const auto& a = p.taps[(size_t) i];
        const auto& b = p.taps[(size_t) i + 7];
        EXPECT_EQ (a.side, 0);
        EXPECT_EQ (a.unitsL, i + 1);
        EXPECT_EQ (a.unitsR, 0);
        EXPECT_EQ (a.line, 0);
        EXPECT_EQ (b.side, 1);
        EXPECT_EQ (b.input, 1);
        EXPECT_EQ (b.chain, 1);
        EXPECT_EQ (b.unitsL, 0);
        EXPECT_EQ (b.unitsR, i + 1);
        // Segments count from zero again in the right train.
        EXPECT_EQ (b.segment, i);
        // Positions run from 0 to 1 across the train, first and last tap included: tap 3 of 7 sits
        // at 3 / 6 = 0.5.
        EXPECT_FLOAT_EQ (a.pos, (float) i / 6.0f);
        EXPECT_FLOAT_EQ (a.level, qv::sampleCurve (curve, a.pos));
        EXPECT_EQ (a.count, 7);
    }
    // The right train starts afresh instead of continuing from the last left tap. prev is an index
    // into the whole plan, so the second right tap names 7, not 0.
    EXPECT_EQ (p.taps[7].prev, -1);
    EXPECT_EQ (p.taps[8].prev, 7);
    EXPECT_EQ (p.taps[0].prev, -1);
    EXPECT_EQ (p.taps[3].prev, 2);
}

TEST (Plan, PingPongAlternatesSides)
{
    const qv::Layout l { 375, 7 }, r { 375, 7 };
    const auto p = qv::makePlan (l, r, true, true, ramp(), 0.0, nullptr, nullptr, nullptr, false);
    // Two layouts of seven repeats still make one chain of seven, not fourteen taps.
    ASSERT_EQ (p.count, 7);
    EXPECT_TRUE (p.pingPong);
    const int segments[] { 0, 0, 1, 1, 2, 2, 3 };
    for (int i = 0; i < 7; ++i)
    {
        const auto& t = p.taps[(size_t) i];
        EXPECT_EQ (t.side, i % 2);
        EXPECT_EQ (t.line, i % 2);
        EXPECT_EQ (t.segment, segments[i]);
        EXPECT_EQ (t.prev, i - 1);
        EXPECT_DOUBLE_EQ (nominalDelayMs (t, l, r), 375.0 * (i + 1));
    }
}

TEST (Plan, PingPongTrainLengthLimits)
{
    const auto curve = ramp();
    struct Case { qv::Layout l, r; int count; };
    // In the last case the final tap kept, index 25, lies at 13 * 1000 + 13 * 500 = 19500 ms, just
    // inside the 20 s limit.
    const Case cases[] {
        { { 8000, 64 }, { 8000, 64 }, 2 },   // repeat 2 would lie at 24 s
        { { 375, 1 }, { 375, 1 }, 1 },       // too short for the 20 s search
        { { 375, 1 }, { 375, 2 }, 2 },
        { { 100, 64 }, { 100, 64 }, 64 },
        { { 1000, 64 }, { 500, 64 }, 26 },   // repeat 26 would lie at 14 * 1000 + 13 * 500 = 20.5 s
    };
    for (const auto& c : cases)
    {
        const auto p = qv::makePlan (c.l, c.r, true, true, curve, 0.0, nullptr, nullptr, nullptr, false);
        EXPECT_EQ (p.count, c.count) << c.l.ms << "/" << c.r.ms;
        for (int k = 0; k < p.count; ++k)
            EXPECT_LE (nominalDelayMs (p.taps[(size_t) k], c.l, c.r), 20000.0);
    }
}

TEST (Plan, MonoPlansOnlyTheLeftTrain)
{
    for (bool pingPong : { false, true })
    {
        // Without stereo the ping-pong flag, the right layout's nine repeats and the 10 ms spread
        // must all have no effect.
        const auto p = qv::makePlan ({ 375, 5 }, { 200, 9 }, pingPong, false, ramp(), 10.0, nullptr, nullptr, nullptr, false);
        EXPECT_EQ (p.count, 5);
        EXPECT_FALSE (p.pingPong);
        for (int k = 0; k < p.count; ++k)
        {
            EXPECT_EQ (p.taps[(size_t) k].side, 0);
            EXPECT_EQ (p.taps[(size_t) k].offsetMs, 0.0f);
        }
    }
}

TEST (Plan, LevelsComeFromTheRightCurve)
{
    const auto left = constant (0.25f), right = constant (0.75f), zeros = constant (0.0f);

    // The left train has one tap, so the right one fills indices 1 to 3.
    auto p = qv::makePlan ({ 375, 1 }, { 375, 3 }, false, true, left, 0.0, &right, nullptr, nullptr, false);
    ASSERT_EQ (p.count, 4);
    EXPECT_EQ (p.taps[0].level, 0.25f);
    EXPECT_EQ (p.taps[0].pos, 0.0f);  // a train of one samples the first point
    EXPECT_EQ (p.taps[3].level, 0.75f);

    p = qv::makePlan ({ 375, 4 }, { 375, 4 }, true, true, left, 0.0, &right, nullptr, nullptr, false);
    for (int k = 0; k < p.count; ++k)
        EXPECT_EQ (p.taps[(size_t) k].level, k % 2 ? 0.75f : 0.25f);

    p = qv::makePlan ({ 375, 3 }, { 375, 3 }, false, true, left, 0.0, nullptr, nullptr, nullptr, false);
    EXPECT_EQ (p.taps[4].level, 0.25f);  // no right curve: the left one serves both

    p = qv::makePlan ({ 375, 9 }, { 375, 9 }, false, true, zeros, 0.0, nullptr, nullptr, nullptr, false);
    for (int k = 0; k < p.count; ++k)
        EXPECT_EQ (p.taps[(size_t) k].level, 0.0f);
}

TEST (Plan, CurveSamplingInterpolatesBetweenPoints)
{
    const auto curve = ramp();
    EXPECT_FLOAT_EQ (qv::sampleCurve (curve, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (qv::sampleCurve (curve, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (qv::sampleCurve (curve, 2.0f), 0.0f);
    EXPECT_NEAR (qv::sampleCurve (curve, 0.5f), 0.5f, 1e-6f);
    Curve step = constant (0.0f);
    step[10] = 1.0f;
    // Position 9.5 / 127 falls halfway between point 9 (0) and point 10 (1), which gives 0.5.
    EXPECT_NEAR (qv::sampleCurve (step, 9.5f / 127.0f), 0.5f, 1e-5f);
}

TEST (Plan, PitchStepsStackClampAndFallBack)
{
    const auto curve = ramp();
    const auto five = steps (5), three = steps (3);

    auto p = qv::makePlan ({ 375, 8 }, { 375, 8 }, false, true, curve, 0.0, nullptr, &five, nullptr, true);
    // Stacking adds one step per repeat; the fifth sum would be 25 and is held at 24, as are those
    // after it.
    const int stacked[] { 5, 10, 15, 20, 24, 24, 24, 24 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (p.taps[(size_t) i].semitones, stacked[i]);
        EXPECT_EQ (p.taps[(size_t) i + 8].semitones, stacked[i]);  // right falls back to the left steps
    }

    p = qv::makePlan ({ 375, 8 }, { 375, 8 }, false, true, curve, 0.0, nullptr, &five, &three, false);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (p.taps[(size_t) i].semitones, 5);
        EXPECT_EQ (p.taps[(size_t) i + 8].semitones, 3);
    }

    // The limit of 24 either way also holds for single steps that are not stacked.
    const auto high = steps (30), low = steps (-30);
    p = qv::makePlan ({ 375, 3 }, { 375, 3 }, false, true, curve, 0.0, nullptr, &high, &low, false);
    EXPECT_EQ (p.taps[0].semitones, 24);
    EXPECT_EQ (p.taps[3].semitones, -24);

    p = qv::makePlan ({ 375, 4 }, { 375, 4 }, false, true, curve, 0.0, nullptr, nullptr, nullptr, true);
    for (int k = 0; k < p.count; ++k)
        EXPECT_EQ (p.taps[(size_t) k].semitones, 0);

    // Ping-pong: the first repeat always takes the left step, odd repeats the right array.
    p = qv::makePlan ({ 375, 4 }, { 375, 4 }, true, true, curve, 0.0, nullptr, &five, &three, true);
    // The sum runs along the chain and takes the steps by side: 5, then + 3, + 5 and + 3.
    const int pingPong[] { 5, 8, 13, 16 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.taps[(size_t) i].semitones, pingPong[i]);
}

TEST (Plan, SpreadOffsetsGrowAlongTheTrain)
{
    const auto p = qv::makePlan ({ 375, 5 }, { 375, 5 }, false, true, ramp(), 10.0, nullptr, nullptr, nullptr, false);
    // The first two repeats share one spread, and the offset grows by another from the third on.
    const float offsets[] { -10, -10, -20, -30, -40 };
    // The change from the previous tap's offset, counted from zero for the first tap; it is 0
    // where the second repeat keeps the first one's offset.
    const float stepsMs[] { -10, 0, -10, -10, -10 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (p.taps[(size_t) i].offsetMs, offsets[i]);
        EXPECT_FLOAT_EQ (p.taps[(size_t) i].offsetStepMs, stepsMs[i]);
        EXPECT_FLOAT_EQ (p.taps[(size_t) i + 5].offsetMs, -offsets[i]);
        EXPECT_FLOAT_EQ (p.taps[(size_t) i + 5].offsetStepMs, -stepsMs[i]);
    }
}

// In ping-pong the sides alternate along one chain: a growing offset would make each segment
// step back and forth by ever more (down to nothing on the left, up past its memory on the right).
TEST (Plan, PingPongSpreadIsOneSpreadEachWay)
{
    const auto p = qv::makePlan ({ 100, 64 }, { 100, 64 }, true, true, ramp(), 20.0, nullptr, nullptr, nullptr, false);
    ASSERT_EQ (p.count, 64);
    for (int i = 0; i < p.count; ++i)
    {
        const auto& t = p.taps[(size_t) i];
        EXPECT_FLOAT_EQ (t.offsetMs, t.side == 1 ? 20.0f : -20.0f) << i;
        // The first tap moves from 0 to -20; after that each crossing goes from one side's offset
        // to the other's, a change of 40.
        EXPECT_FLOAT_EQ (t.offsetStepMs, i == 0 ? -20.0f : (t.side == 1 ? 40.0f : -40.0f)) << i;
    }
    // 64 delay times of 100 ms, plus 20 because tap 63 is on the right.
    EXPECT_NEAR (nominalDelayMs (p.taps[63], { 100, 64 }, { 100, 64 }), 6420.0, 1e-3);
}

// A delay time too short for the spread shrinks the spread of the whole plan, so that every
// segment keeps at least the shortest delay time of its own; both sides stay symmetric.
TEST (Plan, ShortTimesShrinkTheSpread)
{
    struct Case { double leftMs; bool pingPong; double spreadMs, expectedMs; };
    // 1 ms of delay has to remain. Separate trains step by one spread, so 15 ms leaves 14.
    // Ping-pong crosses from plus to minus the spread, so 30 ms leaves 29 / 2 = 14.5, and 41 ms
    // just fits the full 20.
    const Case cases[] {
        { 375.0, false, 20.0, 20.0 }, { 41.0, true, 20.0, 20.0 },  // room enough
        { 15.0, false, 20.0, 14.0 }, { 30.0, true, 20.0, 14.5 },   // shorter than (twice) the spread
        { 1.0, false, 10.0, 0.0 }, { 1.0, true, 20.0, 0.0 },       // no room at all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.leftMs << " ms, ping-pong " << c.pingPong);
        // The right time stays at 50 ms, long enough for any of these spreads, so the left time
        // alone forces the shrinking, yet the right offset must shrink with it.
        const qv::Layout l { c.leftMs, 5 }, r { 50.0, 5 };
        const auto p = qv::makePlan (l, r, c.pingPong, true, ramp(), c.spreadMs, nullptr, nullptr, nullptr, false);
        EXPECT_FLOAT_EQ (p.taps[0].offsetMs, (float) -c.expectedMs);
        const auto& firstRight = p.taps[c.pingPong ? 1 : 5];
        EXPECT_FLOAT_EQ (firstRight.offsetMs, (float) c.expectedMs);
    }
}

// Structural promises the engine relies on, over a sweep of layouts and modes.
TEST (Plan, InvariantsHoldOverManyLayouts)
{
    const auto curve = ramp();
    const int counts[] { 1, 2, 3, 7, 13, 32, 64 };
    const double times[] { 1.0, 37.5, 375.0, 2000.0, 8000.0 };
    for (bool pingPong : { false, true })
        for (bool stereo : { false, true })
            for (double spread : { 0.0, 10.0, 20.0 })
                for (int nl : counts)
                    for (int nr : counts)
                        for (double ms : times)
                        {
                            const qv::Layout l { ms, nl }, r { ms * 1.5, nr };
                            const auto p = qv::makePlan (l, r, pingPong, stereo, curve, spread, nullptr, nullptr, nullptr, false);
                            ASSERT_LE (p.count, qv::kMaxTaps);
                            // Line and segment pairs seen so far in this plan; no two taps may
                            // share one.
                            std::set<std::pair<int, int>> used;
                            for (int k = 0; k < p.count; ++k)
                            {
                                const auto& t = p.taps[(size_t) k];
                                // Links point only to earlier taps, so going through the plan in
                                // index order meets a tap's predecessor first.
                                ASSERT_LT (t.prev, k);
                                int hops = 0, at = k;
                                // Follows the chain back to its start. Links that go down in index
                                // need at most k hops from tap k, and the bound ends the loop even
                                // if they formed a circle.
                                while (p.taps[(size_t) at].prev >= 0 && hops <= k)
                                    at = p.taps[(size_t) at].prev, ++hops;
                                ASSERT_EQ (p.taps[(size_t) at].prev, -1);
                                ASSERT_TRUE (used.insert ({ t.line, t.segment }).second) << "line " << t.line << " segment " << t.segment;
                                ASSERT_GE (t.segment, 0);
                                ASSERT_LT (t.segment, qv::kMaxRepeats);
                                const float before = t.prev >= 0 ? p.taps[(size_t) t.prev].offsetMs : 0.0f;
                                ASSERT_FLOAT_EQ (t.offsetStepMs, t.offsetMs - before);
                                // Each segment's own delay can be played as planned.
                                const double own = (t.line == 0 ? l.ms : r.ms) + t.offsetStepMs;
                                // A left ping-pong tap at 30 ms steps from +14.5 to -14.5, leaving
                                // 30 - 29 = 1 ms. The small tolerance absorbs the rounding of the
                                // float offsets.
                                ASSERT_GE (own, qv::kMinDelayMs - 1e-4) << "repeat " << k << " at " << ms << " ms";
                            }
                        }
}
