#include "plugin/PluginProcessor.h"
#include "../tests/support/HostileStates.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
const std::vector<HostileStates::Shape>& shapes()
{
    static const auto all = HostileStates::allShapes();
    return all;
}

long statusKiB (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::stol (line.substr (field.size() + 1));
    return 0;
}

/** The time of one load of each shape through setStateInformation, with the shape's size and
    the peak memory the load adds (measured in a fresh process). */
void BM_StateLoad (benchmark::State& state)
{
    const auto index = (size_t) state.range (0);
    const auto& shape = shapes()[index];
    const auto text = shape.text();
    const auto block = HostileStates::envelope (text);
    QuorvelProcessor p;

    for (auto _ : state)
        p.setStateInformation (block.getData(), (int) block.getSize());

    double peakMiB = -1.0;
    const auto command = "/proc/" + std::to_string (getpid()) + "/exe --state-load-memory=" + std::to_string (index);
    if (FILE* child = popen (command.c_str(), "r"))
    {
        if (fscanf (child, "%lf", &peakMiB) != 1)
            state.SkipWithError ("no figure from the child process");
        pclose (child);
    }
    state.SetLabel (shape.name + (shape.readable ? " (loads)" : " (refused)"));
    state.counters["text_MiB"] = (double) text.size() / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB;
}
} // namespace

/** Run in a fresh process by the load benchmark: prints the MiB by which one load of the given
    shape raises the peak resident memory above what the block and the processor already hold. */
int printStateLoadMemory (int shapeIndex)
{
    const auto block = HostileStates::envelope (shapes()[(size_t) shapeIndex].text());
    QuorvelProcessor p;
    std::ofstream ("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
    const long before = statusKiB ("VmRSS");
    p.setStateInformation (block.getData(), (int) block.getSize());
    std::printf ("%.2f\n", (double) (statusKiB ("VmHWM") - before) / 1024.0);
    return 0;
}

BENCHMARK (BM_StateLoad)->DenseRange (0, (int) shapes().size() - 1)->Unit (benchmark::kMillisecond);
