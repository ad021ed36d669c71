#include "plugin/PluginProcessor.h"
#include "presets/FactoryBank.h"
#include "PresetCost.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Real-time factor of the processor playing a factory preset (argument: its program index;
    program 0 is the defaults), with its cost proxy alongside (see PresetCost). */
void BM_FactoryPreset (benchmark::State& state)
{
    const int index = (int) state.range (0);
    QuorvelProcessor p;
    p.prepareToPlay (kRate, kBlock);
    p.setCurrentProgram (index);
    p.followTranspositions();
    state.SetLabel (p.getProgramName (index).toStdString());

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::Random random (1);
    juce::MidiBuffer midi;
    double units = 0.0;
    long blocks = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));
        p.processBlock (buffer, midi);
        p.preAnalyzer().drain ([] (const float*, int) {});
        p.postAnalyzer().drain ([] (const float*, int) {});
        p.scope().drain ([] (const ScopeEntry&) {});
        units += PresetCost::ofLastBlock (p);
        ++blocks;
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cost_units"] = blocks > 0 ? units / (double) blocks : 0.0;
}

} // namespace

/** One benchmark per program, registered from main(): the bank is read with JUCE running, not
    while static objects are still being made. */
void registerFactoryPresetBenchmarks()
{
    auto* b = benchmark::RegisterBenchmark ("BM_FactoryPreset", BM_FactoryPreset);
    for (int i = 0; i < (int) FactoryBank::presets().size(); ++i)
        b->Arg (i);
}
