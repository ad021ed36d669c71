#include "dsp/OnsetWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int kSpan = 480, kFade = 240;

qv::OnsetWindow::Timing timing()
{
    qv::OnsetWindow::Timing t;
    t.span = kSpan;
    t.fade = kFade;
    t.peakRelease = 480;
    t.average = 5760;
    return t;
}

/** The grains' shares of n samples at level(i). */
template <typename Level>
std::vector<float> run (qv::OnsetWindow& w, size_t n, Level&& level)
{
    std::vector<float> shares;
    for (size_t i = 0; i < n; ++i)
        shares.push_back (w.next (level (i)));
    return shares;
}

template <typename Test>
size_t first (const std::vector<float>& s, size_t from, Test&& test)
{
    for (size_t i = from; i < s.size(); ++i)
        if (test (s[i]))
            return i;
    return SIZE_MAX;
}

// A sound after silence: the grains take all of it from the onset sample itself, for the span,
// and give it back to the stretcher over a fade. Sound that goes on as it was is no onset.
TEST (OnsetWindow, TheStartOfASuddenSoundGoesToTheGrainsAlone)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const size_t start = 10000, n = 480000;
    auto sine = [&] (size_t i) { return i < start ? 0.0f : std::abs (0.5f * (float) std::sin (0.06 * (double) i)); };
    auto noise = [&] (size_t i) { return i < start ? 0.0f : 0.5f * std::abs (white (rng)); };

    for (int kind = 0; kind < 2; ++kind)
    {
        SCOPED_TRACE (kind == 0 ? "sine" : "noise");
        qv::OnsetWindow w;
        w.configure (timing());
        const auto shares = kind == 0 ? run (w, n, sine) : run (w, n, noise);

        EXPECT_EQ (first (shares, 0, [] (float s) { return s > 0.0f; }), start);
        EXPECT_EQ (shares[start], 1.0f);
        const size_t fading = first (shares, start, [] (float s) { return s < 1.0f; });
        EXPECT_EQ (fading, start + kSpan);
        EXPECT_EQ (first (shares, fading, [] (float s) { return s == 0.0f; }), fading + kFade - 1);
        EXPECT_EQ (first (shares, fading + kFade, [] (float s) { return s > 0.0f; }), SIZE_MAX);
    }
}

// Within steady sound, only a rise by more than 12 dB is an onset; silence and sounds below
// -100 dBFS never are.
TEST (OnsetWindow, OnlyASuddenRiseOfASoundIsAnOnset)
{
    struct Case
    {
        float before, after;
        bool onset;
    };
    for (const auto& c : { Case { 0.1f, 0.2f, false }, Case { 0.1f, 0.8f, true }, Case { 0.0f, 5.0e-6f, false }, Case { 0.0f, 1.0e-4f, true } })
    {
        SCOPED_TRACE (testing::Message() << c.before << " to " << c.after);
        qv::OnsetWindow w;
        w.configure (timing());
        const size_t step = 200000;
        const auto shares = run (w, 300000, [&] (size_t i) { return (i < step ? c.before : c.after) * std::abs ((float) std::sin (0.05 * (double) i)); });
        const size_t taken = first (shares, step, [] (float s) { return s > 0.0f; });
        if (c.onset)
            EXPECT_NEAR ((double) taken, (double) step, 40.0);
        else
            EXPECT_EQ (taken, SIZE_MAX);
    }
}
} // namespace
