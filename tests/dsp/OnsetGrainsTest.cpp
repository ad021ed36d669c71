#include "dsp/OnsetGrains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int kLatency = 4096;
constexpr int kSpan = 720;

struct Figures
{
    double energy = 0;
    double centre = 0;
    size_t first = SIZE_MAX, last = 0;  // non-zero samples
};

Figures figures (const std::vector<float>& x, size_t from, size_t to)
{
    Figures f;
    double moment = 0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
    {
        const double e = (double) x[i] * x[i];
        f.energy += e;
        moment += e * (double) i;
        if (x[i] != 0.0f)
        {
            f.first = std::min (f.first, i);
            f.last = i;
        }
    }
    f.centre = f.energy > 0 ? moment / f.energy : 0;
    return f;
}

// A span comes out whole: its energy kept, its energy centre on the latency, lowered by the
// factor (so 1/factor times as long), and nothing of it before its head starts or after the
// reach. Spans of several lengths and shapes; one longer than the longest span goes out as
// several, which together still keep its energy and place.
TEST (OnsetGrains, EachSpanComesOutWholeWithItsEnergyCentreOnTheLatency)
{
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (int semitones : { -2, -12, -24 })
    {
        const double factor = std::pow (2.0, semitones / 12.0);
        qv::OnsetGrains grains;
        grains.configure (1, factor, kLatency, kSpan);

        const size_t spacing = 16384;
        std::vector<float> in (spacing * 8, 0.0f), share (in.size(), 0.0f), out (in.size(), 0.0f);
        struct Span
        {
            size_t start, length;
            float decay;  // per sample
        };
        const Span spans[] { { 1000, 96, 0.0f }, { 1000 + spacing, 480, 0.01f }, { 1000 + 2 * spacing, kSpan, 0.0f },
                             { 1000 + 3 * spacing, 2000, 0.001f }, { 1000 + 4 * spacing, 30, 0.05f } };
        float smooth = 0.0f;
        for (const auto& s : spans)
            for (size_t n = 0; n < s.length; ++n)
            {
                smooth += 0.3f * (white (rng) - smooth);
                in[s.start + n] = smooth * std::exp (-s.decay * (float) n);
                share[s.start + n] = 1.0f;
            }

        for (size_t s = 0; s < in.size(); s += 256)
        {
            const float* i[1] = { in.data() };
            float* o[1] = { out.data() };
            grains.process (i, share.data() + s, (int) s, o, (int) s, 256);
        }

        for (const auto& s : spans)
        {
            SCOPED_TRACE (testing::Message() << semitones << " st, span at " << s.start << " of " << s.length);
            const auto a = figures (in, s.start, s.start + s.length);
            const auto b = figures (out, s.start, s.start + spacing);
            // The interpolation softens a span's first step: a click well under a millisecond
            // loses a little more.
            EXPECT_NEAR (10 * std::log10 (b.energy / a.energy), 0.0, s.length < 96 ? 1.5 : 0.5);
            EXPECT_NEAR (b.centre - a.centre, kLatency, s.length <= kSpan ? 8.0 : 24.0);
            EXPECT_GE (b.first, s.start + std::min<size_t> (s.length, kSpan));
            EXPECT_LE (b.last, s.start + s.length - 1 + (size_t) grains.reach());
            if (s.length <= kSpan)
                EXPECT_NEAR ((double) (b.last - b.first), (double) s.length / factor, 2.0 / factor + 2);
        }
        EXPECT_EQ (grains.busyHeads(), 0);
    }
}

TEST (OnsetGrains, ResetForgetsAWaitingSpan)
{
    qv::OnsetGrains grains;
    grains.configure (2, 0.5, kLatency, kSpan);
    std::vector<float> loud (512, 0.5f), silence (512, 0.0f), ones (512, 1.0f), zeros (512, 0.0f), outL (512), outR (512);
    const float* i[2] = { loud.data(), loud.data() };
    float* o[2] = { outL.data(), outR.data() };
    grains.process (i, ones.data(), 0, o, 0, 512);
    grains.process (i, zeros.data(), 0, o, 0, 512);
    EXPECT_EQ (grains.busyHeads(), 1);
    grains.reset();
    EXPECT_EQ (grains.busyHeads(), 0);
    for (int k = 0; k < 40; ++k)
    {
        std::fill (outL.begin(), outL.end(), 0.0f);
        std::fill (outR.begin(), outR.end(), 0.0f);
        grains.process (i, zeros.data(), 0, o, 0, 512);
        for (size_t n = 0; n < 512; ++n)
            ASSERT_EQ (outL[n] + outR[n], 0.0f);
    }
}
} // namespace
