/*
 * Measures the delay engine without the processor around it: its throughput at several repeat
 * counts and pitch loads, and the memory of one prepared engine. The throughput benchmarks hand
 * their settings to runEngine, which builds one plan, warms the engine up and then times one
 * process call per iteration. The plan is made outside the loop, so makePlan is not part of the
 * result.
 */
#include "dsp/DelayEngine.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

namespace
{
constexpr double kFs = 48000.0;

enum class PitchUse
{
    none,
    eight,       // eight transpositions spread over the repeats
    fortyNine,   // every transposition at once
};

qv::Plan benchPlan (int repeats, PitchUse pitch)
{
    std::array<float, qv::kCurvePoints> curve {};
    // A straight fall from 1.0 at point 0 that reaches 0.2 at index 127.
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = 1.0f - 0.8f * (float) i / 127.0f;

    std::array<int, qv::kPitchSteps> left {}, right {};
    static constexpr std::array<int, 8> eight { -12, -7, -5, -3, 3, 5, 7, 12 };
    for (int i = 0; i < qv::kPitchSteps; ++i)
    {
        if (pitch == PitchUse::eight)
            left[(size_t) i] = right[(size_t) i] = eight[(size_t) i % eight.size()];
        else if (pitch == PitchUse::fortyNine)
        {
            // Both sides cycle through -24 to 24, with the right 32 steps ahead: step 0 gives -24
            // left and 8 right, and the right wraps to -24 at step 17.
            left[(size_t) i] = i % 49 - 24;
            right[(size_t) i] = (i + 32) % 49 - 24;
        }
    }
    // 300 ms keeps 64 repeats inside the 20 s train.
    const qv::Layout layout { 300.0, repeats };
    return qv::makePlan (layout, layout, false, true, curve, 10.0, nullptr,
                         pitch == PitchUse::none ? nullptr : &left, pitch == PitchUse::none ? nullptr : &right, false);
}

/** Runs the engine on stereo noise; the counter "xRealTime" is audio seconds per CPU second. */
void runEngine (benchmark::State& state, int repeats, qv::Mode mode, float color, PitchUse pitch)
{
    const int block = (int) state.range (0);
    auto engine = std::make_unique<qv::DelayEngine>();
    engine->prepare (kFs);
    const auto plan = benchPlan (repeats, pitch);

    const int length = 1 << 16;
    std::vector<float> l ((size_t) length), r ((size_t) length), outL ((size_t) length), outR ((size_t) length);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int i = 0; i < length; ++i)
    {
        l[(size_t) i] = d (rng);
        r[(size_t) i] = d (rng);
    }

    int pos = 0;
    auto step = [&]
    {
        const float* in[2] = { l.data() + pos, r.data() + pos };
        float* out[2] = { outL.data() + pos, outR.data() + pos };
        engine->process (in, out, 2, block, mode, 300.0, 300.0, plan, color);
        // Wrapping at length - block keeps a whole block readable from pos. With 512 the modulus
        // is 65024, so pos returns to 0 after 127 steps.
        pos = (pos + block) % (length - block);
    };
    // Whole blocks, rounded down: 93 of 512 samples, or 1500 of 32.
    for (int i = 0; i < (int) kFs / block; ++i)  // one second to fill the lines and start the shifters
        step();

    int64_t samples = 0;
    for (auto _ : state)
    {
        step();
        samples += block;
    }
    benchmark::DoNotOptimize (outL.data());
    state.counters["xRealTime"] = benchmark::Counter ((double) samples / kFs, benchmark::Counter::kIsRate);
}

void BM_Engine7x2Tape (benchmark::State& s) { runEngine (s, 7, qv::Mode::Tape, 0.0f, PitchUse::none); }
void BM_Engine64x2TapeColour50 (benchmark::State& s) { runEngine (s, 64, qv::Mode::Tape, 0.5f, PitchUse::none); }
void BM_Engine64x2Pitch8 (benchmark::State& s) { runEngine (s, 64, qv::Mode::Tape, 0.0f, PitchUse::eight); }
void BM_Engine64x2Pitch49 (benchmark::State& s) { runEngine (s, 64, qv::Mode::Tape, 0.0f, PitchUse::fortyNine); }

long residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    // The first two fields are total and resident size, counted in pages, hence the page size
    // factor. If the read fails, the result is 0.
    statm >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

/** Memory of a prepared engine at 48 kHz: its own buffers, and what the process grew by. */
void BM_PreparedEngineMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        const long before = residentBytes();
        auto engine = std::make_unique<qv::DelayEngine>();
        engine->prepare (kFs);
        state.counters["engineBuffersMB"] = (double) engine->memoryBytes() / 1e6;
        state.counters["residentGrowthMB"] = (double) (residentBytes() - before) / 1e6;
        // kFs / 1000 is 48 samples per millisecond, so 480 samples would show as 10 ms.
        state.counters["shifterLatencyMs"] = engine->getShifterLatency() / (kFs / 1000.0);
    }
}
} // namespace

BENCHMARK (BM_Engine7x2Tape)->Arg (512)->Arg (32);
BENCHMARK (BM_Engine64x2TapeColour50)->Arg (512)->Arg (32);
BENCHMARK (BM_Engine64x2Pitch8)->Arg (512)->Arg (32);
BENCHMARK (BM_Engine64x2Pitch49)->Arg (512)->Arg (32);
// One iteration, because a later engine could reuse memory freed by the first and show too little
// growth.
BENCHMARK (BM_PreparedEngineMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
