#include "dsp/Drive.h"

#include "WetStageSupport.h"

#include <gtest/gtest.h>

using namespace wetstage;

namespace
{
void driveBlocks (qv::Drive& drive, Signal& l, Signal& r, float amount, int block = 512)
{
    for (int start = 0; start < (int) l.size(); start += block)
    {
        float* ch[] = { l.data() + start, r.data() + start };
        drive.process (ch, 2, std::min (block, (int) l.size() - start), amount);
    }
}
} // namespace

TEST (Drive, ZeroDriveLeavesRepeatsUntouched)
{
    auto fx = prepared<qv::Drive>();
    auto l = noise (4096, 1), r = noise (4096, 2);
    const auto l0 = l, r0 = r;
    driveBlocks (fx, l, r, 0.0f, 1000);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);

    // Back at 0 after driving: the ramp down ends exactly on the input, later blocks are untouched.
    auto a = noise (512, 3), b = a;
    driveBlocks (fx, a, b, 0.7f);
    const auto down0 = noise (512, 4);
    auto down = down0, downR = down0;
    driveBlocks (fx, down, downR, 0.0f);
    EXPECT_NE (down, down0);
    EXPECT_EQ (down.back(), down0.back());
    auto after = noise (512, 5), afterR = after;
    const auto after0 = after;
    driveBlocks (fx, after, afterR, 0.0f);
    EXPECT_EQ (after, after0);
}

TEST (Drive, SilenceStaysSilent)
{
    for (float amount : { 0.5f, 1.0f })
    {
        SCOPED_TRACE (amount);
        auto fx = prepared<qv::Drive>();
        Signal l (96000, 0.0f), r (96000, 0.0f);
        driveBlocks (fx, l, r, amount);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_LT (std::abs (l[i]), 5e-4f) << i;  // the switch-on ramp leaves only a faint settle
        for (size_t i = 48000; i < l.size(); ++i)
            ASSERT_LT (std::abs (l[i]), 1e-9f) << i;
    }
}

// The gain is normalised so a −12 dBFS peak keeps its level at any drive: the peak-to-peak of a
// 0.25 sine stays 0.5, while the bias adds even harmonics that a symmetric curve would not.
TEST (Drive, KeepsMinusTwelveDbPeaksAndAddsEvenHarmonics)
{
    struct Case { float amount; double minSecondHarmonicDb; };
    for (const Case& c : { Case { 0.2f, -60.0 }, Case { 0.6f, -40.0 }, Case { 1.0f, -30.0 } })
    {
        SCOPED_TRACE (c.amount);
        auto fx = prepared<qv::Drive>();
        auto l = sine (1000.0, 0.25f, 48000), r = l;
        driveBlocks (fx, l, r, c.amount);
        EXPECT_NEAR (peakToPeak (l, 24000), 0.5, 0.015);
        const double h1 = amplitudeAt (l, 24000, 24000, 1000.0);
        const double h2 = amplitudeAt (l, 24000, 24000, 2000.0);
        EXPECT_GT (20.0 * std::log10 (h2 / h1), c.minSecondHarmonicDb);
        EXPECT_EQ (l, r);
    }
}

TEST (Drive, SwitchOnRampsFromZeroWithClearedState)
{
    auto fresh = prepared<qv::Drive>();
    auto stale = prepared<qv::Drive>();
    // Driven, then switched off: the ramp down leaves the filter memory of an earlier drive.
    auto earlier = sine (330.0, 0.6f, 1024), earlierR = earlier;
    driveBlocks (stale, earlier, earlierR, 0.8f);
    auto off = sine (330.0, 0.6f, 512), offR = off;
    driveBlocks (stale, off, offR, 0.0f);

    const auto in = sine (220.0, 0.4f, 4800);
    auto a = in, a2 = in, b = in, b2 = in;
    driveBlocks (fresh, a, a2, 1.0f, 4800);
    driveBlocks (stale, b, b2, 1.0f, 4800);
    EXPECT_EQ (a, b);
    EXPECT_EQ (stale.getLastAmount(), 1.0f);

    // The amount starts near 0: the first samples are barely changed, the last fully driven.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (a[i], in[i], 0.01f) << i;
    double lateChange = 0.0;
    for (size_t i = 4320; i < 4800; ++i)
        lateChange = std::max (lateChange, (double) std::abs (a[i] - in[i]));
    EXPECT_GT (lateChange, 0.05);
}
