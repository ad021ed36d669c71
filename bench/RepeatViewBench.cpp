#include "editor/RepeatView.h"
#include "../tests/support/ParameterSupport.h"

#include <benchmark/benchmark.h>

namespace
{
/** A processor whose plan is full: 64 repeats of 100 ms on each side, shapes unlinked. */
struct FullView
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuorvelProcessor proc;
    RepeatView view { proc };

    FullView()
    {
        set (proc, "sync", 0);
        set (proc, "linkTime", 0);
        set (proc, "linkFeedback", 0);
        set (proc, "linkShape", 0);
        set (proc, "timeL", 100);
        set (proc, "timeR", 110);
        set (proc, "repeatsL", 64);
        set (proc, "repeatsR", 64);
        view.setSize (888, 240);
        view.refresh();
    }
};
} // namespace

// The editor's timer calls refresh() every 16 ms; with nothing changed it must stay a compare.
static void BM_RepeatViewRefreshUnchanged (benchmark::State& state)
{
    FullView f;
    for (auto _ : state)
        f.view.refresh();
    if (f.view.plan.count != 128)
        state.SkipWithError ("the plan is not full");
}
BENCHMARK (BM_RepeatViewRefreshUnchanged)->Unit (benchmark::kMicrosecond);

// One full paint of 128 bars with the chain lines, time labels and readout (target < 2 ms).
static void BM_RepeatViewPaint128Bars (benchmark::State& state)
{
    FullView f;
    f.view.pitchMode = state.range (0) != 0;
    f.view.hoverTap = 40;
    juce::Image image (juce::Image::ARGB, 888, 240, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        f.view.paint (g);
        benchmark::ClobberMemory();
    }
    if (f.view.plan.count != 128)
        state.SkipWithError ("the plan is not full");
}
BENCHMARK (BM_RepeatViewPaint128Bars)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
