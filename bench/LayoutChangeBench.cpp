#include "dsp/DelayEngine.h"
#include "SignalSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int kBlock = 512;

qv::Plan trains (double ms, int repeats)
{
    std::array<float, qv::kCurvePoints> curve {};
    curve.fill (0.7f);
    return qv::makePlan ({ ms, repeats }, { ms, repeats }, false, true, curve, 0.0, nullptr, nullptr, nullptr, false);
}

/** The slowest block around a change of repeat count on a long train, after the lines have
    filled, which lays the lines out anew: "worstMs" is that block, "normalMs" the median block
    of the same run, "blocksHeld" how many blocks ran the old plan while the move went on.
    Arguments: sample rate; 1 to spread the move (0: at once); the change, 0 for 20 to 40
    repeats of 500 ms, 1 for 1 to 2 repeats of 9 s (one segment keeps 9 s: it moves whole). */
void BM_CountChangeWorstBlock (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const bool spread = state.range (1) != 0;
    const bool oneLong = state.range (2) != 0;
    const double ms = oneLong ? 9000.0 : 500.0;
    const auto from = trains (ms, oneLong ? 1 : 20), to = trains (ms, oneLong ? 2 : 40);
    const int filling = (int) ((ms / 1000.0 + 1.0) * fs / kBlock), changing = 64;

    const auto l = noise (kBlock, 1, 0.5f), r = noise (kBlock, 2, 0.5f);
    std::vector<float> outL ((size_t) kBlock), outR ((size_t) kBlock);
    const float* in[2] = { l.data(), r.data() };
    float* out[2] = { outL.data(), outR.data() };

    auto engine = std::make_unique<qv::DelayEngine>();
    engine->setSpreadLayoutMoves (spread);
    std::vector<double> times;
    double worst = 0.0, normal = 0.0;
    int held = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine->prepare (fs);
        for (int b = 0; b < filling; ++b)
            engine->process (in, out, 2, kBlock, qv::Mode::Analog, ms, ms, from, 0.0f);
        state.ResumeTiming();

        times.clear();
        held = 0;
        for (int b = 0; b < changing; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            engine->process (in, out, 2, kBlock, qv::Mode::Analog, ms, ms, to, 0.0f);
            times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            held += engine->isLayingOut() ? 1 : 0;
        }
        worst = std::max (worst, *std::max_element (times.begin(), times.end()));
        std::nth_element (times.begin(), times.begin() + changing / 2, times.end());
        normal = times[(size_t) changing / 2];
    }
    state.counters["worstMs"] = worst * 1000.0;  // over every iteration
    state.counters["normalMs"] = normal * 1000.0;
    state.counters["blocksHeld"] = held;
}
BENCHMARK (BM_CountChangeWorstBlock)
    ->Args ({ 48000, 0, 0 })
    ->Args ({ 48000, 1, 0 })
    ->Args ({ 96000, 0, 0 })
    ->Args ({ 96000, 1, 0 })
    ->Args ({ 48000, 1, 1 })
    ->Args ({ 96000, 1, 1 })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
} // namespace
