#include "AllocationCounter.h"
#include "dsp/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double kFs = 48000.0;
constexpr int kBlock = 2880;    // 60 ms
constexpr int kInterval = 720;  // 15 ms

float semitoneFactor (int s) { return (float) std::pow (2.0, s / 12.0); }

qv::PitchShifter makeShifter (float factor)
{
    qv::PitchShifter p;
    p.configure (2, kBlock, kInterval);
    p.setTransposeFactor (factor);
    return p;
}

/** Feeds `input` (both channels alike) through in sub-blocks drawn from `sizes`; returns channel 0. */
template <typename Sizes>
std::vector<float> feed (qv::PitchShifter& p, const std::vector<float>& input, Sizes&& sizes)
{
    std::vector<float> out (input.size()), other (input.size());
    for (size_t s = 0; s < input.size();)
    {
        const int n = (int) std::min<size_t> ((size_t) sizes(), input.size() - s);
        const float* in[2] = { input.data() + s, input.data() + s };
        float* o[2] = { out.data() + s, other.data() + s };
        p.process (in, n, o, n);
        s += (size_t) n;
    }
    return out;
}

void addBurst (std::vector<float>& x, size_t start, size_t length, double hz, float amp)
{
    for (size_t n = 0; n < length; ++n)
        x[start + n] += amp * (float) std::sin (2 * M_PI * hz * (double) n / kFs);
}

long onsetAfter (const std::vector<float>& x, size_t from, float threshold)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) >= threshold)
            return (long) i;
    return -1;
}

/** Energy-weighted mean index of x over [from, to), clipped to x. */
double energyCentre (const std::vector<float>& x, long from, long to)
{
    double energy = 0, moment = 0;
    for (size_t i = (size_t) std::max (0L, from); i < std::min ((size_t) std::max (0L, to), x.size()); ++i)
    {
        energy += (double) x[i] * x[i];
        moment += (double) x[i] * x[i] * (double) i;
    }
    return energy > 0 ? moment / energy : 0.0;
}

double hannPower (const std::vector<float>& x, size_t from, size_t n, double hz)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2 * M_PI * (double) i / (double) n);
        const double phase = 2 * M_PI * hz * (double) i / kFs;
        re += w * x[from + i] * std::cos (phase);
        im += w * x[from + i] * std::sin (phase);
    }
    return re * re + im * im;
}

/** Strongest frequency within ±10 % of `near` over x[from, from + n): a coarse scan, then a fine one. */
double dominantHz (const std::vector<float>& x, size_t from, size_t n, double near)
{
    auto scan = [&] (double lo, double hi, double step)
    {
        double best = lo, bestPower = -1;
        for (double f = lo; f <= hi; f += step)
            if (const double p = hannPower (x, from, n, f); p > bestPower)
            {
                bestPower = p;
                best = f;
            }
        return best;
    };
    const double coarseStep = near / 200;
    const double coarse = scan (near * 0.9, near * 1.1, coarseStep);
    return scan (coarse - coarseStep, coarse + coarseStep, coarseStep / 20);
}
} // namespace

TEST (PitchShifter, LatencyIsTheSameForAllFortyNineFactors)
{
    const int latency = makeShifter (1.0f).latency();
    EXPECT_GT (latency, 0);
    EXPECT_LT (latency, (int) (0.15 * kFs));
    for (int s = -24; s <= 24; ++s)
    {
        const auto p = makeShifter (semitoneFactor (s));
        EXPECT_EQ (p.inputLatency() + p.outputLatency(), latency) << s;
    }
}

// SoundTouch cuts the input into 60 ms sequences and overlaps them, so where one sound lands
// depends on where it falls in that grid: single onsets spread by up to about half a sequence
// plus half the seek window around the latency. The latency places the sounds' energy
// centres, not their onsets (transposing up, the stretcher's first copy of a sound comes
// early): the mean of the centres sits on it.
struct OnsetCase
{
    float factor;
    double eachMs;  // tolerance of one onset
    double meanMs;  // tolerance of the mean offset of the energy centres
};

class PitchShifterOnset : public ::testing::TestWithParam<OnsetCase>
{
};

TEST_P (PitchShifterOnset, BurstsComeOutTransposedAfterTheLatency)
{
    const auto [factor, eachMs, meanMs] = GetParam();
    auto p = makeShifter (factor);
    const double hz = 440.0;
    const float amp = 0.5f;
    std::vector<size_t> starts;
    for (size_t k = 0; k < 12; ++k)
        starts.push_back (300 + k * 20000 + (k * k * 377) % 2880);
    std::vector<float> in (starts.back() + 20000, 0.0f);
    for (size_t s : starts)
        addBurst (in, s, 7200, hz, amp);

    const auto out = feed (p, in, [] { return 512; });

    // Exact silence until the first burst can have arrived.
    const size_t earliest = starts[0] + (size_t) p.latency() - (size_t) (eachMs * kFs / 1000);
    for (size_t i = 0; i < earliest; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    double sum = 0;
    for (size_t s : starts)
    {
        const long at = onsetAfter (out, s + (size_t) p.latency() - (size_t) (eachMs * kFs / 1000), 0.5f * amp);
        ASSERT_GE (at, 0);
        const double errorMs = (double) (at - (long) s - p.latency()) / (kFs / 1000);
        EXPECT_NEAR (errorMs, 0.0, eachMs) << "burst at " << s;
        // Each burst's output lies within 100 ms of it; the next burst is 400 ms on.
        const long from = (long) s - 4800, to = (long) s + 7200 + 4800;
        sum += energyCentre (out, from + p.latency(), to + p.latency()) - energyCentre (in, from, to) - p.latency();
    }
    EXPECT_NEAR (sum / (double) starts.size() / (kFs / 1000), 0.0, meanMs);
    const size_t steady = starts[1] + (size_t) p.latency() + 1200;
    EXPECT_NEAR (dominantHz (out, steady, 4800, hz * factor), hz * factor, hz * factor * 0.01);
}

INSTANTIATE_TEST_SUITE_P (Factors, PitchShifterOnset,
                          ::testing::Values (OnsetCase { 0.25f, 37.5, 6.0 }, OnsetCase { 1.0f, 1.0, 1.5 },
                                             OnsetCase { 2.0f, 37.5, 6.0 }, OnsetCase { 4.0f, 37.5, 6.0 }));

// SoundTouch works greedily on whatever it has, so how the input is cut into calls must not
// matter: ten minutes in random sub-blocks come out exactly as in fixed blocks of 512.
TEST (PitchShifter, TimingHoldsOverTenMinutesOfRandomSubBlocks)
{
    auto randomCuts = makeShifter (semitoneFactor (7));
    auto fixedCuts = makeShifter (semitoneFactor (7));
    std::mt19937 rng (11);
    std::uniform_int_distribution<int> size (1, 512);

    const size_t minute = (size_t) kFs * 60;
    std::vector<float> in (minute, 0.0f);
    addBurst (in, 1000, 9600, 440.0, 0.5f);
    addBurst (in, minute / 2 + 1234, 9600, 440.0, 0.5f);
    for (int m = 0; m < 10; ++m)
    {
        const auto a = feed (randomCuts, in, [&] { return size (rng); });
        const auto b = feed (fixedCuts, in, [] { return 512; });
        ASSERT_EQ (a, b) << "minute " << m;
        if (m == 9)
        {
            const long at = onsetAfter (a, minute / 2 + 1334, 0.25f);
            EXPECT_NEAR ((double) (at - (long) (minute / 2 + 1234) - randomCuts.latency()) / 48.0, 0.0, 30.0);
        }
    }
    EXPECT_EQ (randomCuts.lateFrames(), 0);
    EXPECT_EQ (fixedCuts.lateFrames(), 0);
}

// A shifter that no longer holds output may be reset: nothing of any sound may come out after
// holdsOutput() turned false, wherever the sound ended in the stretcher's grid, and it must
// turn false within its hold length of the sound's end so that idle shifters stop.
TEST (PitchShifter, HoldsOutputUntilTheLastOfASoundHasComeOut)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> white (-0.5f, 0.5f);
    for (int semitones : { -24, -19, -12, -1, 7, 12, 24 })
    {
        auto p = makeShifter (semitoneFactor (semitones));
        EXPECT_FALSE (p.holdsOutput());
        EXPECT_LT (p.holdLength(), p.latency() + 2 * kBlock) << semitones;
        for (int k = 0; k < 24; ++k)
        {
            // Abrupt ends of white noise, some after a long sound, most after a short one.
            const size_t start = 1000 + (size_t) k * 131, length = k % 4 == 0 ? 9600 : 96 + (size_t) k * 37;
            std::vector<float> in (start + length + (size_t) p.holdLength() + 2048, 0.0f);
            for (size_t n = 0; n < length; ++n)
                in[start + n] = white (rng);

            const size_t end = start + length;  // first silent sample
            std::vector<float> outL (in.size()), outR (in.size());
            size_t released = 0;
            for (size_t s = 0; s < in.size(); s += 32)
            {
                const int n = (int) std::min<size_t> (32, in.size() - s);
                const float* i[2] = { in.data() + s, in.data() + s };
                float* o[2] = { outL.data() + s, outR.data() + s };
                p.process (i, n, o, n);
                if (released == 0 && s + (size_t) n > end && ! p.holdsOutput())
                    released = s + (size_t) n;
            }
            ASSERT_GT (released, end + (size_t) p.latency()) << semitones << " st, sound " << k;
            EXPECT_LE (released, end + (size_t) p.holdLength() + 32);
            for (size_t i = released; i < outL.size(); ++i)
                ASSERT_EQ (outL[i], 0.0f) << semitones << " st, sound " << k << ", " << i - end << " after its end";
            p.reset();
        }
    }
}

TEST (PitchShifter, ResetSilencesAndNeitherProcessNorResetAllocates)
{
    // Up, and far enough down that the starts of sounds go to the onset grains.
    for (float factor : { 2.0f, 0.25f })
    {
        SCOPED_TRACE (factor);
        auto p = makeShifter (factor);
        std::vector<float> loud (4096, 0.0f);
        addBurst (loud, 0, 4096, 440.0, 0.5f);
        std::vector<float> outL (4096), outR (4096);

        auto feedInPlace = [&] (const std::vector<float>& in, int size)
        {
            for (int s = 0; s < (int) in.size(); s += size)
            {
                const int n = std::min (size, (int) in.size() - s);
                const float* i[2] = { in.data() + s, in.data() + s };
                float* o[2] = { outL.data() + s, outR.data() + s };
                p.process (i, n, o, n);
            }
        };

        const std::vector<float> silence (4096, 0.0f);
        qvtest::AllocationCounter counter;
        for (int size : { 500, 512, 1, 333, 512, 77 })
        {
            feedInPlace (loud, size);
            p.reset();
        }
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);

        // After the reset nothing of the loud input is left.
        for (int round = 0; round < 3; ++round)
        {
            feedInPlace (silence, 256);
            for (size_t i = 0; i < outL.size(); ++i)
                ASSERT_EQ (outL[i], 0.0f) << i;
        }
    }
}
