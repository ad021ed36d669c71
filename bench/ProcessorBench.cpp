#include "plugin/PluginProcessor.h"
#include "../tests/support/ParameterSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
constexpr double kRate = 48000.0;

enum class Load { defaults, analog, heavy, pitch, pitch49, switching };

void configure (QuorvelProcessor& p, Load load)
{
    if (load == Load::defaults || load == Load::switching)
        return;
    // The switching load alternates Tape (the default) and Analog: with this, the fades' own
    // cost is what switching costs beyond the two steady modes' average.
    if (load == Load::analog)
    {
        set (p, "mode", 1);
        return;
    }

    set (p, "sync", 0);
    set (p, "linkFeedback", 0);
    set (p, "timeL", 100);
    set (p, "timeR", 120);
    set (p, "repeatsL", 64);
    set (p, "repeatsR", 64);
    set (p, "color", 50);

    if (load == Load::heavy)
    {
        for (int stage = 0; stage < 2; ++stage)
            for (int band = 0; band < 6; ++band)
            {
                set (p, QuorvelProcessor::eqParamId (stage, band, "On"), 1);
                set (p, QuorvelProcessor::eqParamId (stage, band, "Type"), band < 2 ? 3 : (band < 4 ? 4 : 0));
                set (p, QuorvelProcessor::eqParamId (stage, band, "Slope"), 3);
                set (p, QuorvelProcessor::eqParamId (stage, band, "Gain"), 3);
            }
        set (p, "drive", 50);
        set (p, "imager", 1);
        set (p, "width", 200);
        set (p, "duck", 50);
    }
    else if (load == Load::pitch49)
    {
        // Every transposition in use at once, on the plain machine.
        set (p, "mode", 2);
        QuorvelProcessor::Steps steps {};
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i] = (int) (i % 49) - 24;
        p.setPitch (steps, -1);
    }
    else
    {
        QuorvelProcessor::Steps steps {};
        const int eight[] { -12, -7, -5, 3, 4, 7, 12, 19 };
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i] = eight[i % 8];
        p.setPitch (steps, -1);
    }
}

/** Real-time factor of the whole processor: audio seconds per CPU second. */
void runProcessor (benchmark::State& state, Load load, bool silent = false)
{
    const int block = (int) state.range (0);
    QuorvelProcessor p;
    p.prepareToPlay (kRate, block);
    configure (p, load);
    p.followTranspositions();  // the message thread's turn after the edits: their shifters arrive

    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (1);
    juce::MidiBuffer midi;
    // Switching: the mode flips every 8192 samples, so each flip's fade out and in is timed
    // among the steady blocks around it.
    const int blocksPerSwitch = std::max (1, 8192 / block);
    int blocks = 0;
    for (auto _ : state)
    {
        if (load == Load::switching && blocks++ % blocksPerSwitch == 0)
            set (p, "mode", (blocks / blocksPerSwitch) % 2 == 0 ? 0.0f : 1.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, silent ? 0.0f : 0.25f * (random.nextFloat() - 0.5f));
        p.processBlock (buffer, midi);
        // The editor normally drains these; keep them flowing so the feeds cost what they do live.
        p.preAnalyzer().drain ([] (const float*, int) {});
        p.postAnalyzer().drain ([] (const float*, int) {});
        p.scope().drain ([] (const ScopeEntry&) {});
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) block / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProcessorDefaults (benchmark::State& s) { runProcessor (s, Load::defaults); }
void BM_ProcessorAnalog (benchmark::State& s) { runProcessor (s, Load::analog); }
void BM_ProcessorHeavy (benchmark::State& s) { runProcessor (s, Load::heavy); }
void BM_ProcessorPitch (benchmark::State& s) { runProcessor (s, Load::pitch); }
void BM_ProcessorSwitching (benchmark::State& s) { runProcessor (s, Load::switching); }
void BM_ProcessorPitch49Digital (benchmark::State& s) { runProcessor (s, Load::pitch49); }
// Silence in, nothing sounding: what an instance on a quiet track costs.
void BM_ProcessorDefaultsSilent (benchmark::State& s) { runProcessor (s, Load::defaults, true); }
void BM_ProcessorHeavySilent (benchmark::State& s) { runProcessor (s, Load::heavy, true); }

long residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

/** Resident memory that one prepared instance adds, in MiB, measured in a fresh process (this
    one keeps memory that earlier benchmarks freed, which would hide the growth). */
void BM_PreparedInstanceMemory (benchmark::State& state)
{
    double mib = 0.0;
    for (auto _ : state)
    {
        const auto command = "/proc/" + std::to_string (getpid()) + "/exe --instance-memory=" + std::to_string (state.range (0));
        if (FILE* child = popen (command.c_str(), "r"))
        {
            if (fscanf (child, "%lf", &mib) != 1)
                state.SkipWithError ("no figure from the child process");
            pclose (child);
        }
    }
    state.counters["resident_MiB"] = mib;
}
} // namespace

/** Run in a fresh process by the memory benchmark: prints the MiB one prepared instance adds. */
int printPreparedInstanceMemory (double sampleRate)
{
    const long before = residentBytes();
    auto p = std::make_unique<QuorvelProcessor>();
    p->prepareToPlay (sampleRate, 512);
    std::printf ("%.1f\n", (double) (residentBytes() - before) / (1024.0 * 1024.0));
    return 0;
}

namespace
{
} // namespace

BENCHMARK (BM_ProcessorDefaults)->Arg (512)->Arg (32);
BENCHMARK (BM_ProcessorAnalog)->Arg (512)->Arg (32);
BENCHMARK (BM_ProcessorHeavy)->Arg (512)->Arg (32);
BENCHMARK (BM_ProcessorPitch)->Arg (512)->Arg (32);
BENCHMARK (BM_ProcessorSwitching)->Arg (512)->Arg (32);
BENCHMARK (BM_ProcessorPitch49Digital)->Arg (512);
BENCHMARK (BM_ProcessorDefaultsSilent)->Arg (512)->Arg (32);
BENCHMARK (BM_ProcessorHeavySilent)->Arg (512)->Arg (32);
BENCHMARK (BM_PreparedInstanceMemory)->Arg (48000)->Arg (96000)->Iterations (1)->Unit (benchmark::kMillisecond);
