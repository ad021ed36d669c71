#include "EqView.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One editor tick of the EQ view at 48 kHz: 16 ms of audio arrive in the pre analyser, the view
// drains it, runs its FFT and spectrum update, then paints. Six bands are on and one is hovered,
// so the highlight, the total curve and the readout are all drawn. The budget is 3 ms.
static void BM_EqViewRefreshAndPaint (benchmark::State& state)
{
    // JUCE stays up until the process ends: shutting it down during static destruction crashes.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);
    QuorvelProcessor proc;
    EqView view { proc };
    view.setSize (888, 240);
    view.setVisible (true);

    const int types[] { 3, 1, 0, 5, 2, 4 };
    for (int k = 0; k < 6; ++k)
    {
        auto set = [&] (const char* suffix, float value)
        {
            auto* p = proc.apvts.getParameter (QuorvelProcessor::eqParamId (0, k, suffix));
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
        proc.preAnalyzer.push (channel, 1, perTick);
        view.refresh();
        juce::Graphics g (image);
        view.paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_EqViewRefreshAndPaint)->Unit (benchmark::kMillisecond);
