#include "plugin/PluginProcessor.h"
#include "SoakScenario.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kAudioSeconds = 60.0;

/** The slowest single block under the soak's automation (random parameters every block, repeat
    counts, ping-pong and mode switches, states with curves and pitch steps loaded from another
    thread) at 48 kHz in blocks of 512. A mean hides the blocks that glitch; "maxMs" and
    "maxRatio" (of the block's 10.67 ms) are the figures that matter. */
void worstBlock (benchmark::State& state, bool eagerClearing)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<QuorvelProcessor>();
        processor->engine().setEagerClearing (eagerClearing);
        soak::Options options;
        options.seed = 7;
        options.audioSeconds = kAudioSeconds;
        options.announcedBlock = kBlock;
        options.fixedBlock = kBlock;
        options.sampleRate = kRate;
        options.oversizeBlocks = false;
        options.reprepare = false;
        options.badSamples = false;
        options.checkOutput = false;

        soak::Soak run (*processor, options);
        std::vector<double> times, cpuTimes;
        times.reserve ((size_t) (kAudioSeconds * kRate / kBlock) + 16);
        cpuTimes.reserve (times.capacity());
        run.blockTimed = [&] (int64_t, double wall, double cpu)
        {
            times.push_back (wall);
            cpuTimes.push_back (cpu);
        };

        std::thread states ([&run] { run.runStates(); });
        run.runAudio();
        states.join();

        const double blockSeconds = kBlock / kRate;
        const double worst = *std::max_element (times.begin(), times.end());
        const double worstCpu = *std::max_element (cpuTimes.begin(), cpuTimes.end());
        double sum = 0.0;
        for (double t : times)
            sum += t;
        const double mean = sum / (double) times.size();
        std::sort (times.begin(), times.end());
        const double p999 = times[(size_t) ((double) times.size() * 0.999)];

        state.counters["blocks"] = (double) times.size();
        state.counters["maxMs"] = worst * 1000.0;
        state.counters["meanMs"] = mean * 1000.0;
        state.counters["p999Ms"] = p999 * 1000.0;
        state.counters["maxRatio"] = worst / blockSeconds;
        state.counters["maxCpuMs"] = worstCpu * 1000.0;
        state.counters["maxCpuRatio"] = worstCpu / blockSeconds;
        state.counters["meanRatio"] = mean / blockSeconds;
        state.counters["stateLoads"] = (double) run.report.stateLoads;
    }
}
void BM_WorstBlock (benchmark::State& state) { worstBlock (state, false); }
// The same with segments cleared at once when they join the plan, for comparison.
void BM_WorstBlockEagerClearing (benchmark::State& state) { worstBlock (state, true); }

BENCHMARK (BM_WorstBlock)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_WorstBlockEagerClearing)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
