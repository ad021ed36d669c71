#include "dsp/Plan.h"

#include <benchmark/benchmark.h>

// makePlan runs at the start of every audio block; this is its worst case (two full trains).
static void BM_MakePlanFull (benchmark::State& state)
{
    std::array<float, qv::kCurvePoints> curve {};
    curve.fill (0.5f);
    std::array<int, qv::kPitchSteps> pitch {};
    pitch.fill (3);
    const qv::Layout layout { 100.0, 64 };
    for (auto _ : state)
        benchmark::DoNotOptimize (qv::makePlan (layout, layout, false, true, curve, 10.0, &curve, &pitch, &pitch, true));
}
BENCHMARK (BM_MakePlanFull);
