#include "dsp/DelayEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>

// Pitched repeats of short, drum-like hits through the engine, against the same repeat
// untransposed: how much of each hit comes out, and when.

namespace
{
using Steps = std::array<int, qv::kPitchSteps>;
constexpr double kFs = 48000.0;
constexpr double kRepeatMs = 375.0;
constexpr int kRepeatSamples = 18000;
constexpr int kHitLengthsMs[] { 10, 30, 60 };
constexpr int kHitsPerLength = 6;
constexpr int kHitSpacing = 24000;  // each repeat is over before the next one starts

/** Low-passed noise decaying by 30 dB over `length` samples: a drum-like hit whose spectrum
    stays below a sixth of the sample rate, so that even two octaves up it keeps all of it. */
std::vector<float> drumHit (int length, uint32_t seed)
{
    std::vector<float> hit ((size_t) length);
    float smooth = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const float white = (float) (seed >> 8) / (float) (1u << 23) - 1.0f;
        smooth += 0.3f * (white - smooth);
        hit[(size_t) n] = 0.5f * smooth * std::exp (-3.45f * (float) n / (float) length);
    }
    return hit;
}

struct Hit
{
    int lengthMs;
    size_t start;
};

/** Hits of every length, spread across the stretcher's 60 ms grid. */
std::vector<Hit> hitSchedule()
{
    std::vector<Hit> hits;
    size_t start = 4000;
    for (int k = 0; k < kHitsPerLength; ++k)
        for (int ms : kHitLengthsMs)
        {
            hits.push_back ({ ms, start });
            start += (size_t) kHitSpacing + (size_t) ((hits.size() * 1237) % 2880);
        }
    return hits;
}

std::vector<float> hitInput (const std::vector<Hit>& hits)
{
    std::vector<float> in (hits.back().start + kRepeatSamples + (size_t) kHitSpacing, 0.0f);
    for (size_t k = 0; k < hits.size(); ++k)
    {
        const auto hit = drumHit (hits[k].lengthMs * 48, 77u + (uint32_t) k);
        std::copy (hit.begin(), hit.end(), in.begin() + (ptrdiff_t) hits[k].start);
    }
    return in;
}

struct Figures
{
    double energy = 0;
    double centre = 0;  // samples
};

/** Energy and energy centre of the repeat of each hit. */
std::vector<Figures> repeatFigures (const std::vector<float>& out, const std::vector<Hit>& hits)
{
    std::vector<Figures> figures;
    for (const auto& h : hits)
    {
        const size_t from = h.start + kRepeatSamples - 4000;
        const size_t to = h.start + kRepeatSamples + (size_t) h.lengthMs * 48 + 8000;
        Figures f;
        double moment = 0;
        for (size_t i = from; i < to; ++i)
        {
            f.energy += (double) out[i] * out[i];
            moment += (double) out[i] * out[i] * (double) i;
        }
        f.centre = f.energy > 0 ? moment / f.energy : 0.0;
        figures.push_back (f);
    }
    return figures;
}

qv::Plan oneRepeat (int semitones, float level = 1.0f)
{
    std::array<float, qv::kCurvePoints> curve {};
    curve.fill (level);
    Steps steps {};
    steps[0] = semitones;
    return qv::makePlan ({ kRepeatMs, 1 }, { kRepeatMs, 1 }, false, false, curve, 0.0, nullptr, &steps, nullptr, false);
}

class PitchedRepeatTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (shared == nullptr)
            shared = std::make_unique<qv::DelayEngine>();
    }

    /** Runs `in` through a freshly prepared engine in blocks of `block`; the left output. */
    static std::vector<float> run (const std::vector<float>& in, int block, const qv::Plan& first,
                                   const qv::Plan& later = {}, size_t switchAt = SIZE_MAX)
    {
        shared->prepare (kFs);
        std::vector<float> outL (in.size()), outR (in.size());
        for (size_t s = 0; s < in.size(); s += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, in.size() - s);
            const float* i[2] = { in.data() + s, in.data() + s };
            float* o[2] = { outL.data() + s, outR.data() + s };
            shared->process (i, o, 2, n, qv::Mode::Digital, kRepeatMs, kRepeatMs, s < switchAt ? first : later, 0.0f);
        }
        return outL;
    }

    static inline std::unique_ptr<qv::DelayEngine> shared;
};

// Every step keeps every hit: transposing up (and by a semitone down) the stretcher stretches
// and keeps every part of a sound; further down it drops whole sequences of the lowered
// stream, and the grains take the onsets so that a hit is never lost wherever it falls in the
// stretcher's grid.
struct PitchedHitCase
{
    int semitones;
    int block;
};

class PitchedHits : public PitchedRepeatTest, public ::testing::WithParamInterface<PitchedHitCase>
{
};

TEST_P (PitchedHits, RepeatKeepsTheHitsEnergyAndLandsOnTime)
{
    const auto [semitones, block] = GetParam();
    const auto hits = hitSchedule();
    const auto in = hitInput (hits);
    const auto plain = repeatFigures (run (in, block, oneRepeat (0)), hits);
    const auto pitched = repeatFigures (run (in, block, oneRepeat (semitones)), hits);

    for (int ms : kHitLengthsMs)
    {
        SCOPED_TRACE (testing::Message() << ms << " ms hits");
        double plainSum = 0, pitchedSum = 0, offsetSum = 0;
        for (size_t k = 0; k < hits.size(); ++k)
        {
            if (hits[k].lengthMs != ms)
                continue;
            const double db = 10 * std::log10 (pitched[k].energy / plain[k].energy);
            const double offsetMs = (pitched[k].centre - plain[k].centre) / 48.0;
            plainSum += plain[k].energy;
            pitchedSum += pitched[k].energy;
            offsetSum += pitched[k].energy * offsetMs;
            EXPECT_NEAR (db, 0.0, 3.0) << "hit " << k;
            if (ms >= 30)
                EXPECT_NEAR (offsetMs, 0.0, 5.0) << "hit " << k;
        }
        EXPECT_NEAR (10 * std::log10 (pitchedSum / plainSum), 0.0, 3.0);
        if (ms >= 30)
            EXPECT_NEAR (offsetSum / pitchedSum, 0.0, 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P (StepsAndBlocks, PitchedHits,
                          ::testing::Values (PitchedHitCase { -24, 32 }, PitchedHitCase { -24, 512 },
                                             PitchedHitCase { -12, 32 }, PitchedHitCase { -12, 512 },
                                             PitchedHitCase { -5, 32 }, PitchedHitCase { -5, 512 },
                                             PitchedHitCase { -1, 32 }, PitchedHitCase { -1, 512 },
                                             PitchedHitCase { 7, 32 }, PitchedHitCase { 7, 512 },
                                             PitchedHitCase { 12, 32 }, PitchedHitCase { 12, 512 },
                                             PitchedHitCase { 24, 32 }, PitchedHitCase { 24, 512 }),
                          [] (const auto& info)
                          {
                              const auto& c = info.param;
                              return (c.semitones < 0 ? "down" : "up") + std::to_string (std::abs (c.semitones))
                                   + "_block" + std::to_string (c.block);
                          });

// A drum pattern: hits 100 ms apart, far closer than a shifter rests between sounds, walking
// through the stretcher's grid; every one keeps its energy.
TEST_F (PitchedRepeatTest, HitsOfADensePatternAreEachKept)
{
    const size_t spacing = 4800 + 311, first = 4000;
    const int count = 24;
    std::vector<float> in (first + count * spacing + kRepeatSamples + 24000, 0.0f);
    for (int k = 0; k < count; ++k)
    {
        const auto hit = drumHit (k % 2 == 0 ? 480 : 1440, 500u + (uint32_t) k);
        std::copy (hit.begin(), hit.end(), in.begin() + (ptrdiff_t) (first + (size_t) k * spacing));
    }
    auto energies = [&] (const std::vector<float>& out)
    {
        std::vector<double> e ((size_t) count, 0.0);
        for (int k = 0; k < count; ++k)
        {
            const size_t from = first + (size_t) k * spacing + kRepeatSamples - 1000;
            for (size_t i = from; i < from + spacing; ++i)
                e[(size_t) k] += (double) out[i] * out[i];
        }
        return e;
    };

    const auto plain = energies (run (in, 512, oneRepeat (0)));
    for (int semitones : { -24, -12, -5 })
    {
        const auto pitched = energies (run (in, 512, oneRepeat (semitones)));
        for (int k = 0; k < count; ++k)
            EXPECT_NEAR (10 * std::log10 (pitched[(size_t) k] / plain[(size_t) k]), 0.0, 3.0) << semitones << " st, hit " << k;
    }
}

// The plan stops using a shifter right after a sound went in; the shifter must go on until the
// sound has come out, exactly as if the plan had kept it. Sounds that end abruptly, at a few
// places in the stretcher's grid, reach furthest.
TEST_F (PitchedRepeatTest, ShifterNeverResetsWhileItStillHoldsOutput)
{
    for (int semitones : { -24, 24 })
        for (size_t start : { 4000, 4131, 4262, 4393 })
        {
            SCOPED_TRACE (testing::Message() << semitones << " st, sound at " << start);
            const size_t length = 2880;
            std::vector<float> in (start + length + kRepeatSamples + 8000, 0.0f);
            uint32_t seed = (uint32_t) start;
            for (size_t n = 0; n < length; ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                in[start + n] = (float) (seed >> 8) / (float) (1u << 23) - 1.0f;
            }
            const auto kept = run (in, 32, oneRepeat (semitones));

            // The pitched read hears the sound a latency before the repeat's time; switch as
            // soon as it has all gone in.
            const size_t heard = start + length + (size_t) (kRepeatSamples - shared->getShifterLatency());
            const auto dropped = run (in, 32, oneRepeat (semitones), oneRepeat (0, 0.0f), heard);

            double energy = 0;
            for (float v : kept)
                energy += (double) v * v;
            ASSERT_GT (energy, 1.0);  // the sound did come out
            EXPECT_EQ (dropped, kept);
        }
}
} // namespace
