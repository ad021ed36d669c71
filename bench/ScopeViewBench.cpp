#include "editor/ScopeView.h"

#include <benchmark/benchmark.h>

// The scope is repainted on every editor tick; this is its widest case, 63000 columns (a 20 s
// train at 192 kHz) folded into 830 pixels, with a sweep half done and a full train of markers.
static void BM_ScopeViewPaint (benchmark::State& state)
{
    QuorvelProcessor proc;
    ScopeView view { proc };
    view.setSize (888, 130);

    juce::Random random (3);
    for (auto& c : view.columns)
    {
        const float dry = random.nextFloat(), wet = random.nextFloat() * 0.5f;
        c = { -dry, dry, -wet, wet, 1 };
    }
    view.columnCount = ScopeView::kMaxColumns;
    view.writePos = ScopeView::kMaxColumns / 2;
    view.spanMs = 20000.0;
    for (int i = 1; i <= 128; ++i)
        view.tapTimes.push_back (150.0f * (float) i);

    juce::Image image (juce::Image::ARGB, 888, 130, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_ScopeViewPaint)->Unit (benchmark::kMillisecond);
