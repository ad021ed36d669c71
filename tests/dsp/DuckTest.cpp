#include "dsp/Duck.h"

#include "WetStageSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wetstage;

namespace
{
struct DuckRun
{
    qv::Duck fx = prepared<qv::Duck>();
    Signal lastWet;  // the repeats (a constant 1) after the last block

    void run (const Signal& dry, float amount, int block = 480)
    {
        for (int start = 0; start < (int) dry.size(); start += block)
        {
            const int n = std::min (block, (int) dry.size() - start);
            Signal l ((size_t) n, 1.0f), r ((size_t) n, 1.0f);
            float* wet[] = { l.data(), r.data() };
            const float* dryCh[] = { dry.data() + start, dry.data() + start };
            fx.process (wet, dryCh, 2, n, amount);
            lastWet = l;
            EXPECT_EQ (l, r);
        }
    }
};
} // namespace

// A −6 dBFS input sits 30 dB above the −36 dBFS threshold; after it stops the envelope falls with a
// 30 ms time constant, and once below the threshold the reduction recovers with 150 ms.
TEST (Duck, MinusSixDbInputDucksByThirtyDbThenRecovers)
{
    DuckRun duck;
    duck.run (sine (1000.0, 0.5f, 14400), 1.0f);
    const double gainDb = 20.0 * std::log10 (duck.lastWet.back());
    EXPECT_NEAR (gainDb, -30.0, 1.0);  // the peak envelope rides a little below the sine's peak
    EXPECT_NEAR (gainDb, -duck.fx.getReductionDb(), 1e-3);

    // Let the envelope reach the sine's peak, then stop.
    const float envelopeAtStop = duck.fx.getEnvelope();
    EXPECT_NEAR (envelopeAtStop, 0.5f, 0.05f);
    duck.run (Signal (1440, 0.0f), 1.0f);  // 30 ms
    EXPECT_NEAR (duck.fx.getEnvelope() / envelopeAtStop, std::exp (-1.0), 0.002);

    duck.run (Signal ((size_t) (0.2 * kFs - 1440), 0.0f), 1.0f);  // to 200 ms: envelope far below −36 dBFS
    const float reductionAt200 = duck.fx.getReductionDb();
    ASSERT_GT (reductionAt200, 1.0f);
    duck.run (Signal (7200, 0.0f), 1.0f);  // 150 ms more
    EXPECT_NEAR (duck.fx.getReductionDb() / reductionAt200, std::exp (-1.0), 0.005);
}

TEST (Duck, ScalesWithAmountAndFollowsWithinAMillisecond)
{
    struct Case { float amount; double inputDb; double expectedDb; };
    for (const Case& c : { Case { 0.5f, -6.0, -15.0 }, Case { 1.0f, 0.0, -36.0 }, Case { 1.0f, -40.0, 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.amount << " at " << c.inputDb << " dBFS");
        DuckRun duck;
        duck.run (Signal (480, (float) std::pow (10.0, c.inputDb / 20.0)), c.amount);  // 10 ms of a steady level
        EXPECT_NEAR (20.0 * std::log10 (duck.lastWet.back()), c.expectedDb, 0.01);
    }
}

TEST (Duck, ZeroAmountNeverChangesRepeatsButDetectorRuns)
{
    DuckRun duck;
    duck.run (sine (1000.0, 1.0f, 9600), 0.0f);
    EXPECT_TRUE (std::all_of (duck.lastWet.begin(), duck.lastWet.end(), [] (float x) { return x == 1.0f; }));
    EXPECT_GT (duck.fx.getEnvelope(), 0.9f);
}

TEST (Duck, MonoUsesOnlyChannelZero)
{
    auto fx = prepared<qv::Duck>();
    Signal l (480, 1.0f), r (480, 1.0f), dry (480, 0.5f);
    float* wet[] = { l.data(), r.data() };
    const float* dryCh[] = { dry.data(), nullptr };
    fx.process (wet, dryCh, 1, 480, 1.0f);
    EXPECT_LT (l.back(), 0.1f);
    EXPECT_EQ (r.back(), 1.0f);
}

TEST (Duck, NonFiniteDryCannotPoisonTheDetector)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : { nan, inf, -inf })
    {
        SCOPED_TRACE (bad);
        DuckRun duck;
        Signal dry = sine (1000.0, 0.5f, 4800);
        dry[100] = bad;
        dry[2000] = bad;
        duck.run (dry, 1.0f);
        ASSERT_TRUE (std::isfinite (duck.fx.getEnvelope()));
        ASSERT_TRUE (std::isfinite (duck.fx.getReductionDb()));
        EXPECT_NEAR (20.0 * std::log10 (duck.lastWet.back()), -30.0, 1.0);
        EXPECT_TRUE (std::isnan (dry[100]) || std::isinf (dry[100]));  // the dry input is left as it was
    }
}
