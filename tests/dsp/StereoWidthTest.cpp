#include "dsp/StereoWidth.h"

#include "WetStageSupport.h"

#include <gtest/gtest.h>

using namespace wetstage;

namespace
{
void widthBlocks (qv::StereoWidth& width, Signal& l, Signal& r, float w, bool useImager, int block = 512)
{
    for (int start = 0; start < (int) l.size(); start += block)
    {
        float* ch[] = { l.data() + start, r.data() + start };
        width.process (ch, std::min (block, (int) l.size() - start), w, useImager);
    }
}
} // namespace

TEST (StereoWidth, PlainWidthScalesTheSide)
{
    struct Case { float width; float sideScale; };
    for (const Case& c : { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 2.0f, 2.0f } })
        for (bool imagerWithoutRing : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "width " << c.width << (imagerWithoutRing ? ", unprepared imager" : ""));
            qv::StereoWidth fx;  // unprepared: the imager has no ring and must fall back to plain width
            auto l = noise (1000, 6), r = noise (1000, 7);
            const auto l0 = l, r0 = r;
            widthBlocks (fx, l, r, c.width, imagerWithoutRing);
            for (size_t i = 0; i < l.size(); ++i)
            {
                const float mid = (l0[i] + r0[i]) * 0.5f, side = (l0[i] - r0[i]) * 0.5f;
                ASSERT_NEAR (l[i], mid + c.sideScale * side, 1e-6f);
                ASSERT_NEAR (r[i], mid - c.sideScale * side, 1e-6f);
            }
            if (c.width == 0.0f)
            {
                EXPECT_EQ (l, r);
            }
            EXPECT_FALSE (fx.isImagerRunning());
        }
}

// A mono repeat through the imager at 200 %: the added side is the mid through the eleven taps and
// the 250 Hz low cut, so at each frequency its level is |Σ g·e^(−iωD)| × |HP(ω)| of the mid's.
TEST (StereoWidth, ImagerAddsDecorrelatedSideWithoutLows)
{
    const qv::Sos hpDesign = qv::StereoWidth::imagerLowCut (kFs);
    for (double freq : { 40.0, 100.0, 1000.0, 4000.0 })
    {
        SCOPED_TRACE (freq);
        auto fx = prepared<qv::StereoWidth>();  // its first block takes the width as it is
        auto l = sine (freq, 0.5f, 48000), r = l;
        widthBlocks (fx, l, r, 2.0f, true);

        Signal side (l.size()), mid (l.size());
        for (size_t i = 0; i < l.size(); ++i)
        {
            side[i] = (l[i] - r[i]) * 0.5f;
            mid[i] = (l[i] + r[i]) * 0.5f;
        }
        std::complex<double> taps = 0.0;
        for (size_t j = 0; j < qv::kImagerTaps.size(); ++j)
            taps += (double) qv::kImagerTaps[j].gain * std::polar (1.0, -2.0 * kPi * freq * qv::StereoWidth::imagerTapDelay (j, kFs) / kFs);
        const auto z1 = std::polar (1.0, -2.0 * kPi * freq / kFs);
        const auto hp = (hpDesign.b0 + hpDesign.b1 * z1 + hpDesign.b2 * z1 * z1) / (1.0 + hpDesign.a1 * z1 + hpDesign.a2 * z1 * z1);
        const double expected = 0.5 * std::abs (taps) * std::abs (hp);

        EXPECT_NEAR (amplitudeAt (side, 24000, 24000, freq), expected, 0.002 + 0.01 * expected);
        EXPECT_NEAR (amplitudeAt (mid, 24000, 24000, freq), 0.5, 1e-4);
        if (freq < 250.0 / 2.0)
        {
            EXPECT_LT (amplitudeAt (side, 24000, 24000, freq), 0.5 * 0.1);  // at least 20 dB down
        }
    }

    // Mono noise comes out as two clearly different channels.
    auto fx = prepared<qv::StereoWidth>();
    auto l = noise (48000, 8), r = l;
    widthBlocks (fx, l, r, 2.0f, true);
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 4800; i < l.size(); ++i)
    {
        lr += (double) l[i] * r[i];
        ll += (double) l[i] * l[i];
        rr += (double) r[i] * r[i];
    }
    EXPECT_LT (lr / std::sqrt (ll * rr), 0.5);
    EXPECT_TRUE (fx.isImagerRunning());
    EXPECT_EQ (fx.getImagerHistory().size(), 2048u);
}

// A new width is reached in a straight line over 20 ms (960 samples), across block edges, with the
// plain width as with the imager.
TEST (StereoWidth, WidthRampsOverTwentyMilliseconds)
{
    for (bool useImager : { false, true })
    {
        SCOPED_TRACE (useImager ? "imager" : "plain");
        auto fx = prepared<qv::StereoWidth>();
        auto warm = noise (512, 8), warmR = noise (512, 14);
        widthBlocks (fx, warm, warmR, 1.0f, useImager);  // the first block takes 100 % as it is

        auto l = noise (1536, 9), r = noise (1536, 10);
        const auto l0 = l, r0 = r;
        widthBlocks (fx, l, r, 0.0f, useImager, 256);  // down to 0 %: no synthetic side below 100 %
        for (size_t i = 0; i < l.size(); ++i)
        {
            const float wr = std::max (0.0f, 1.0f - (float) (i + 1) / 960.0f);
            const float mid = (l0[i] + r0[i]) * 0.5f, side = (l0[i] - r0[i]) * 0.5f * wr;
            ASSERT_NEAR (l[i], mid + side, 1e-5f) << i;
            ASSERT_NEAR (r[i], mid - side, 1e-5f) << i;
        }
        EXPECT_EQ (l.back(), r.back());
        EXPECT_EQ (fx.getCurrentWidth(), 0.0f);
    }
}

// With a spread other than "0" the caller asks for the plain width: no synthetic side, and the
// imager's low cut starts clean when it comes back; its ring keeps the recent mid, so back on it
// soon sounds as if it had run all along instead of each tap stepping in from silence.
TEST (StereoWidth, PlainWidthKeepsTheImagerRingFed)
{
    auto fx = prepared<qv::StereoWidth>();
    auto reference = prepared<qv::StereoWidth>();
    auto l = noise (2048, 11), r = l, lr = l, rr = l;
    widthBlocks (fx, l, r, 2.0f, true);
    widthBlocks (reference, lr, rr, 2.0f, true);
    ASSERT_NE (l, r);

    auto lm = noise (2048, 12), rm = lm, lmr = lm, rmr = lm;
    widthBlocks (fx, lm, rm, 2.0f, false);
    widthBlocks (reference, lmr, rmr, 2.0f, true);
    EXPECT_EQ (lm, rm);
    EXPECT_FALSE (fx.isImagerRunning());
    EXPECT_EQ (fx.getImagerFilterMemory()[0], 0.0);
    EXPECT_EQ (fx.getImagerFilterMemory()[1], 0.0);
    EXPECT_EQ (fx.getImagerHistory(), reference.getImagerHistory());

    auto a = noise (2048, 13), b = a, c = a, d = a;
    widthBlocks (fx, a, b, 2.0f, true);
    widthBlocks (reference, c, d, 2.0f, true);
    EXPECT_NE (a, c);  // the low cut settles from a clean start
    for (size_t i = 960; i < a.size(); ++i)
    {
        ASSERT_NEAR (a[i], c[i], 1e-5f) << i;
        ASSERT_NEAR (b[i], d[i], 1e-5f) << i;
    }
}
