#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double kTicksPerSecond = 60.0;

// A processor with its editor open, as a host holds them; the benchmark drives the ticks.
struct OpenEditor
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuorvelProcessor processor;
    std::unique_ptr<QuorvelEditor> editor;

    OpenEditor()
    {
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<QuorvelEditor> (processor);
        editor->stopTimer();
        editor->showView (QuorvelEditor::levelView);
    }
};
} // namespace

// One tick with the level view shown, nothing changing: what the editor costs every 16 ms.
static void BM_EditorTick (benchmark::State& state)
{
    OpenEditor e;
    for (auto _ : state)
        e.editor->timerCallback();
}
BENCHMARK (BM_EditorTick)->Unit (benchmark::kMicrosecond);

// Idle: a tick plus drawing what it leaves to repaint (the scope view, every tick), reported as
// the share of one core at 60 ticks a second.
static void BM_EditorIdle (benchmark::State& state)
{
    OpenEditor e;
    juce::Image canvas (juce::Image::ARGB, QuorvelEditor::kWidth, QuorvelEditor::kHeight, true);
    const auto dirty = e.editor->scopeView.getBounds();
    for (auto _ : state)
    {
        e.editor->timerCallback();
        juce::Graphics g (canvas);
        g.reduceClipRegion (dirty);
        e.editor->paintEntireComponent (g, false);
    }
    // Seconds per iteration × ticks per second × 100 = percent of a core.
    state.counters["core_percent_at_60Hz"] = benchmark::Counter ((double) state.iterations() / (kTicksPerSecond * 100.0),
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_EditorIdle)->Unit (benchmark::kMicrosecond);
