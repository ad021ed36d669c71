#include "dsp/WetEffects.h"

#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kFs = 48000.0;
constexpr double kPi = 3.141592653589793;

using Signal = std::vector<float>;

Signal sine (double freq, float amplitude, int n, double fs = kFs)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * kPi * freq * i / fs);
    return s;
}

Signal noise (int n, unsigned seed)
{
    return ::noise (n, seed, 0.5f);
}

qv::WetEffects prepared()
{
    qv::WetEffects fx;
    fx.prepare (kFs);
    return fx;
}

void driveBlocks (qv::WetEffects& fx, Signal& l, Signal& r, float amount, int block = 512)
{
    for (int start = 0; start < (int) l.size(); start += block)
    {
        float* ch[] = { l.data() + start, r.data() + start };
        fx.drive (ch, 2, std::min (block, (int) l.size() - start), amount);
    }
}

void widthBlocks (qv::WetEffects& fx, Signal& l, Signal& r, float width, bool useImager, int block = 512)
{
    for (int start = 0; start < (int) l.size(); start += block)
    {
        float* ch[] = { l.data() + start, r.data() + start };
        fx.width (ch, std::min (block, (int) l.size() - start), width, useImager);
    }
}

// Amplitude of one frequency in a signal stretch holding a whole number of its periods.
double amplitudeAt (const Signal& s, size_t from, size_t count, double freq)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < count; ++i)
        acc += (double) s[from + i] * std::polar (1.0, -2.0 * kPi * freq * (double) (from + i) / kFs);
    return 2.0 * std::abs (acc) / (double) count;
}

double peakToPeak (const Signal& s, size_t from)
{
    const auto [lo, hi] = std::minmax_element (s.begin() + (long) from, s.end());
    return (double) *hi - (double) *lo;
}
} // namespace

// ---- Drive ----

TEST (WetEffectsDrive, ZeroDriveLeavesRepeatsUntouched)
{
    auto fx = prepared();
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

TEST (WetEffectsDrive, SilenceStaysSilent)
{
    for (float amount : { 0.5f, 1.0f })
    {
        SCOPED_TRACE (amount);
        auto fx = prepared();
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
TEST (WetEffectsDrive, KeepsMinusTwelveDbPeaksAndAddsEvenHarmonics)
{
    struct Case { float amount; double minSecondHarmonicDb; };
    for (const Case& c : { Case { 0.2f, -60.0 }, Case { 0.6f, -40.0 }, Case { 1.0f, -30.0 } })
    {
        SCOPED_TRACE (c.amount);
        auto fx = prepared();
        auto l = sine (1000.0, 0.25f, 48000), r = l;
        driveBlocks (fx, l, r, c.amount);
        EXPECT_NEAR (peakToPeak (l, 24000), 0.5, 0.015);
        const double h1 = amplitudeAt (l, 24000, 24000, 1000.0);
        const double h2 = amplitudeAt (l, 24000, 24000, 2000.0);
        EXPECT_GT (20.0 * std::log10 (h2 / h1), c.minSecondHarmonicDb);
        EXPECT_EQ (l, r);
    }
}

TEST (WetEffectsDrive, SwitchOnRampsFromZeroWithClearedState)
{
    auto fresh = prepared();
    auto stale = prepared();
    for (auto& channel : stale.driveState)
        channel[0] = channel[1] = channel[2] = 0.8f;  // left over from an earlier drive

    const auto in = sine (220.0, 0.4f, 4800);
    auto a = in, a2 = in, b = in, b2 = in;
    driveBlocks (fresh, a, a2, 1.0f, 4800);
    driveBlocks (stale, b, b2, 1.0f, 4800);
    EXPECT_EQ (a, b);
    EXPECT_EQ (stale.lastDrive, 1.0f);

    // The amount starts near 0: the first samples are barely changed, the last fully driven.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (a[i], in[i], 0.01f) << i;
    double lateChange = 0.0;
    for (size_t i = 4320; i < 4800; ++i)
        lateChange = std::max (lateChange, (double) std::abs (a[i] - in[i]));
    EXPECT_GT (lateChange, 0.05);
}

// ---- Width and imager ----

TEST (WetEffectsWidth, PlainWidthScalesTheSide)
{
    struct Case { float width; float sideScale; };
    for (const Case& c : { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 2.0f, 2.0f } })
        for (bool imagerWithoutRing : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "width " << c.width << (imagerWithoutRing ? ", unprepared imager" : ""));
            qv::WetEffects fx;  // unprepared: the imager has no ring and must fall back to plain width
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
            EXPECT_FALSE (fx.imagerActive);
        }
}

// A mono repeat through the imager at 200 %: the added side is the mid through the eleven taps and
// the 250 Hz low cut, so at each frequency its level is |Σ g·e^(−iωD)| × |HP(ω)| of the mid's.
TEST (WetEffectsWidth, ImagerAddsDecorrelatedSideWithoutLows)
{
    const qv::Sos& hpDesign = prepared().imagerSection;
    for (double freq : { 40.0, 100.0, 1000.0, 4000.0 })
    {
        SCOPED_TRACE (freq);
        auto fx = prepared();
        fx.widthRamp.reset (2.0f);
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
            taps += (double) qv::kImagerTaps[j].gain * std::polar (1.0, -2.0 * kPi * freq * fx.imagerDelays[j] / kFs);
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
    auto fx = prepared();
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
    EXPECT_TRUE (fx.imagerActive);
    EXPECT_EQ (fx.imagerRing.size(), 2048u);
}

// A new width is reached in a straight line over 20 ms (960 samples), across block edges, with the
// plain width as with the imager.
TEST (WetEffectsWidth, WidthRampsOverTwentyMilliseconds)
{
    for (bool useImager : { false, true })
    {
        SCOPED_TRACE (useImager ? "imager" : "plain");
        auto fx = prepared();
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
        EXPECT_EQ (fx.widthRamp.getCurrent(), 0.0f);
    }
}

// With a spread other than "0" the caller asks for the plain width: no synthetic side, and the
// imager's low cut starts clean when it comes back; its ring keeps the recent mid, so back on it
// soon sounds as if it had run all along instead of each tap stepping in from silence.
TEST (WetEffectsWidth, PlainWidthKeepsTheImagerRingFed)
{
    auto fx = prepared();
    auto reference = prepared();
    auto l = noise (2048, 11), r = l, lr = l, rr = l;
    widthBlocks (fx, l, r, 2.0f, true);
    widthBlocks (reference, lr, rr, 2.0f, true);
    ASSERT_NE (l, r);

    auto lm = noise (2048, 12), rm = lm, lmr = lm, rmr = lm;
    widthBlocks (fx, lm, rm, 2.0f, false);
    widthBlocks (reference, lmr, rmr, 2.0f, true);
    EXPECT_EQ (lm, rm);
    EXPECT_FALSE (fx.imagerActive);
    EXPECT_EQ (fx.imagerZ[0], 0.0);
    EXPECT_EQ (fx.imagerZ[1], 0.0);
    EXPECT_EQ (fx.imagerRing, reference.imagerRing);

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

// ---- Duck ----

namespace
{
struct DuckRun
{
    qv::WetEffects fx = prepared();
    Signal lastWet;  // the repeats (a constant 1) after the last block

    void run (const Signal& dry, float amount, int block = 480)
    {
        for (int start = 0; start < (int) dry.size(); start += block)
        {
            const int n = std::min (block, (int) dry.size() - start);
            Signal l ((size_t) n, 1.0f), r ((size_t) n, 1.0f);
            float* wet[] = { l.data(), r.data() };
            const float* dryCh[] = { dry.data() + start, dry.data() + start };
            fx.duck (wet, dryCh, 2, n, amount);
            lastWet = l;
            EXPECT_EQ (l, r);
        }
    }
};
} // namespace

// A −6 dBFS input sits 30 dB above the −36 dBFS threshold; after it stops the envelope falls with a
// 30 ms time constant, and once below the threshold the reduction recovers with 150 ms.
TEST (WetEffectsDuck, MinusSixDbInputDucksByThirtyDbThenRecovers)
{
    DuckRun duck;
    duck.run (sine (1000.0, 0.5f, 14400), 1.0f);
    const double gainDb = 20.0 * std::log10 (duck.lastWet.back());
    EXPECT_NEAR (gainDb, -30.0, 1.0);  // the peak envelope rides a little below the sine's peak
    EXPECT_NEAR (gainDb, -duck.fx.duckReduction, 1e-3);

    // Let the envelope reach the sine's peak, then stop.
    const float envelopeAtStop = duck.fx.duckEnvelope;
    EXPECT_NEAR (envelopeAtStop, 0.5f, 0.05f);
    duck.run (Signal (1440, 0.0f), 1.0f);  // 30 ms
    EXPECT_NEAR (duck.fx.duckEnvelope / envelopeAtStop, std::exp (-1.0), 0.002);

    duck.run (Signal ((size_t) (0.2 * kFs - 1440), 0.0f), 1.0f);  // to 200 ms: envelope far below −36 dBFS
    const float reductionAt200 = duck.fx.duckReduction;
    ASSERT_GT (reductionAt200, 1.0f);
    duck.run (Signal (7200, 0.0f), 1.0f);  // 150 ms more
    EXPECT_NEAR (duck.fx.duckReduction / reductionAt200, std::exp (-1.0), 0.005);
}

TEST (WetEffectsDuck, ScalesWithAmountAndFollowsWithinAMillisecond)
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

TEST (WetEffectsDuck, ZeroAmountNeverChangesRepeatsButDetectorRuns)
{
    DuckRun duck;
    duck.run (sine (1000.0, 1.0f, 9600), 0.0f);
    EXPECT_TRUE (std::all_of (duck.lastWet.begin(), duck.lastWet.end(), [] (float x) { return x == 1.0f; }));
    EXPECT_GT (duck.fx.duckEnvelope, 0.9f);
}

TEST (WetEffectsDuck, MonoUsesOnlyChannelZero)
{
    auto fx = prepared();
    Signal l (480, 1.0f), r (480, 1.0f), dry (480, 0.5f);
    float* wet[] = { l.data(), r.data() };
    const float* dryCh[] = { dry.data(), nullptr };
    fx.duck (wet, dryCh, 1, 480, 1.0f);
    EXPECT_LT (l.back(), 0.1f);
    EXPECT_EQ (r.back(), 1.0f);
}

TEST (WetEffectsDuck, NonFiniteDryCannotPoisonTheDetector)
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
        ASSERT_TRUE (std::isfinite (duck.fx.duckEnvelope));
        ASSERT_TRUE (std::isfinite (duck.fx.duckReduction));
        EXPECT_NEAR (20.0 * std::log10 (duck.lastWet.back()), -30.0, 1.0);
        EXPECT_TRUE (std::isnan (dry[100]) || std::isinf (dry[100]));  // the dry input is left as it was
    }
}
