#include "dsp/Eq.h"
#include "../tests/EqBandSupport.h"
#include "dsp/WetEffects.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr double kBenchRate = 48000.0;
constexpr int kBenchSeconds = 1;  // audio per iteration

struct StereoSignal
{
    std::vector<float> l, r;

    explicit StereoSignal (int n, unsigned seed) : l ((size_t) n), r ((size_t) n)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = dist (rng);
            r[(size_t) i] = 0.7f * l[(size_t) i] + 0.3f * dist (rng);
        }
    }
};

// Audio seconds processed per CPU second.
void reportRealTimeFactor (benchmark::State& state, int samplesPerIteration)
{
    state.counters["realtime_x"] = benchmark::Counter ((double) samplesPerIteration / kBenchRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

std::array<qv::EqBand, qv::kEqBandCount> heavyBands()
{
    return { band (qv::kEqLowCut, 40.0f, 0.0f, 0.7071f, 3), band (qv::kEqLowCut, 120.0f, 0.0f, 1.2f, 3),
             band (qv::kEqBell, 900.0f, 4.0f, 1.5f, 1), band (qv::kEqTiltShelf, 2000.0f, -3.0f, 0.7f, 1),
             band (qv::kEqHighCut, 9000.0f, 0.0f, 0.9f, 3), band (qv::kEqHighCut, 14000.0f, 0.0f, 0.7071f, 3) };
}
} // namespace

// One six-band EQ with four 48 dB/oct cuts: the heaviest setting a single EQ stage can have.
static void BM_EqSixBandsStereo (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int total = (int) kBenchRate * kBenchSeconds;
    const StereoSignal input (total, 1);
    StereoSignal work = input;
    const auto bands = heavyBands();
    qv::Eq eq;
    eq.prepare (kBenchRate);

    for (auto _ : state)
    {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        for (int start = 0; start < total; start += block)
        {
            float* ch[] = { work.l.data() + start, work.r.data() + start };
            eq.process (ch, 2, std::min (block, total - start), bands, true);
        }
        benchmark::DoNotOptimize (work.l.data());
    }
    reportRealTimeFactor (state, total);
}
BENCHMARK (BM_EqSixBandsStereo)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond);

// Drive, the imager at 200 % and duck, in the order the processor runs them.
static void BM_WetEffectsAllOn (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int total = (int) kBenchRate * kBenchSeconds;
    const StereoSignal input (total, 2);
    const StereoSignal dry (total, 3);
    StereoSignal work = input;
    qv::WetEffects fx;
    fx.prepare (kBenchRate);

    for (auto _ : state)
    {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            float* wet[] = { work.l.data() + start, work.r.data() + start };
            const float* dryCh[] = { dry.l.data() + start, dry.r.data() + start };
            fx.drive (wet, 2, n, 0.6f);
            fx.width (wet, n, 2.0f, true);
            fx.duck (wet, dryCh, 2, n, 0.5f);
        }
        benchmark::DoNotOptimize (work.l.data());
    }
    reportRealTimeFactor (state, total);
}
BENCHMARK (BM_WetEffectsAllOn)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond);
