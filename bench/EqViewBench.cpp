#include "editor/EqView.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// One editor tick of the EQ view at 48 kHz: 16 ms of audio arrive in the pre analyser, the view
// drains it, runs its FFT and spectrum update, then paints. Six bands are on and one is hovered,
// so the highlight, the total curve and the readout are all drawn. The budget is 3 ms.
static void BM_EqViewRefreshAndPaint (benchmark::State& state)
{
    QuorvelProcessor proc;
    EqView view { proc };
    view.setSize (888, 240);
    view.setVisible (true);

    const int types[] { 3, 1, 0, 5, 2, 4 };
    for (int k = 0; k < 6; ++k)
    {
        auto set = [&] (const char* suffix, float value)
        {
            auto* p = proc.parameters().getParameter (QuorvelProcessor::eqParamId (0, k, suffix));
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };
        set ("Type", (float) types[k]);
        set ("Freq", 40.0f * std::pow (3.0f, (float) k));
        set ("Gain", k % 2 == 0 ? 4.0f : -4.0f);
        set ("Slope", 3.0f);
        set ("On", 1.0f);
    }
    view.refresh();
    view.hover = 2;

    const int perTick = 768;  // 16 ms at 48 kHz
    std::vector<float> audio ((size_t) perTick);
    juce::Random random (7);
    juce::Image image (juce::Image::ARGB, 888, 240, true);

    for (auto _ : state)
    {
        for (auto& s : audio)
            s = random.nextFloat() * 0.5f - 0.25f;
        const float* channel[] { audio.data() };
        proc.preAnalyzer().push (channel, 1, perTick);
        view.refresh();
        juce::Graphics g (image);
        view.paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_EqViewRefreshAndPaint)->Unit (benchmark::kMillisecond);

// The whole open editor on the pre-EQ view while audio plays: each tick 16 ms of samples reach
// both analysers and 12 records the scope queue; the tick runs and the two views it repaints (EQ
// view and scope) are drawn. Reported as the share of one core at 60 ticks a second (target 10 %).
static void BM_EditorOnEqView (benchmark::State& state)
{
    QuorvelProcessor proc;
    proc.prepareToPlay (48000.0, 768);
    for (int k = 0; k < 3; ++k)
    {
        auto* on = proc.parameters().getParameter (QuorvelProcessor::eqParamId (0, k, "On"));
        on->setValueNotifyingHost (1.0f);
    }
    auto editor = std::make_unique<QuorvelEditor> (proc);
    editor->stopTimer();
    editor->showView (QuorvelEditor::preEqView);

    const int perTick = 768;
    std::vector<float> audio ((size_t) perTick);
    juce::Random random (11);
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::RectangleList<int> dirty (editor->eqView.getBounds());
    dirty.add (editor->scopeView.getBounds());

    for (auto _ : state)
    {
        for (auto& s : audio)
            s = random.nextFloat() * 0.5f - 0.25f;
        const float* channel[] { audio.data() };
        proc.preAnalyzer().push (channel, 1, perTick);
        proc.postAnalyzer().push (channel, 1, perTick);
        for (int i = 0; i < perTick / 64; ++i)
            proc.scope().push ({ -0.3f, 0.3f, -0.1f, 0.1f, 1 });

        editor->timerCallback();
        juce::Graphics g (canvas);
        g.reduceClipRegion (dirty);
        editor->paintEntireComponent (g, false);
    }
    state.counters["core_percent_at_60Hz"] = benchmark::Counter ((double) state.iterations() / (60.0 * 100.0),
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    editor.reset();
}
BENCHMARK (BM_EditorOnEqView)->Unit (benchmark::kMillisecond);
