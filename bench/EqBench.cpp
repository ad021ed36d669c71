#include "dsp/Eq.h"
#include "../tests/support/EqBandSupport.h"
#include "dsp/Drive.h"
#include "dsp/Duck.h"
#include "dsp/StereoWidth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double kBenchRate = 48000.0;
constexpr int kBenchSamples = (int) kBenchRate;  // one second of audio per iteration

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


/** Times processBlock (work, start, n) over a fresh copy of the input in blocks of the
    benchmark's argument, reporting the real-time factor. */
template <class ProcessBlock>
void runInBlocks (benchmark::State& state, const StereoSignal& input, ProcessBlock&& processBlock)
{
    const int block = (int) state.range (0);
    const int total = (int) input.l.size();
    StereoSignal work = input;
    for (auto _ : state)
    {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        for (int start = 0; start < total; start += block)
            processBlock (work, start, std::min (block, total - start));
        benchmark::DoNotOptimize (work.l.data());
    }
    reportRealTimeFactor (state, total);
}
} // namespace

// One six-band EQ with four 48 dB/oct cuts: the heaviest setting a single EQ stage can have.
static void BM_EqSixBandsStereo (benchmark::State& state)
{
    const auto bands = heavyBands();
    qv::Eq eq;
    eq.prepare (kBenchRate);
    runInBlocks (state, StereoSignal (kBenchSamples, 1), [&] (StereoSignal& work, int start, int n)
    {
        float* ch[] = { work.l.data() + start, work.r.data() + start };
        eq.process (ch, 2, n, bands, true);
    });
}
BENCHMARK (BM_EqSixBandsStereo)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond);

// Drive, the imager at 200 % and duck, in the order the processor runs them.
static void BM_WetEffectsAllOn (benchmark::State& state)
{
    const StereoSignal dry (kBenchSamples, 3);
    qv::Drive drive;
    qv::StereoWidth width;
    qv::Duck duck;
    drive.prepare (kBenchRate);
    width.prepare (kBenchRate);
    duck.prepare (kBenchRate);
    runInBlocks (state, StereoSignal (kBenchSamples, 2), [&] (StereoSignal& work, int start, int n)
    {
        float* wet[] = { work.l.data() + start, work.r.data() + start };
        const float* dryCh[] = { dry.l.data() + start, dry.r.data() + start };
        drive.process (wet, 2, n, 0.6f);
        width.process (wet, n, 2.0f, true);
        duck.process (wet, dryCh, 2, n, 0.5f);
    });
}
BENCHMARK (BM_WetEffectsAllOn)->Arg (512)->Arg (32)->Unit (benchmark::kMillisecond);
