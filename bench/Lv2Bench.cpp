// The built LV2 binary run through lilv as a host runs it, beside BM_ProcessorDefaults (the
// processor called directly with the same blocks and input): the difference is what the LV2
// entry points cost per block (control ports read, pieces, latency report).
#include "Lv2TestHost.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_Lv2Defaults (benchmark::State& state)
{
    const int block = (int) state.range (0);
    lv2test::Host lv2 (lv2test::Options::int4, block);
    if (lv2.instance == nullptr)
    {
        state.SkipWithError ("the LV2 bundle is not built");
        return;
    }
    juce::Random random (1);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                lv2.channel (c)[(size_t) i] = 0.25f * (random.nextFloat() - 0.5f);
        lv2.run (block);
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) block / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (BM_Lv2Defaults)->Arg (512)->Arg (32);
