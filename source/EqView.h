#pragma once

#include "Palette.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The graphical editor of one of the two EQ stages over the live spectrum of what leaves it.
    refresh() runs on every editor tick: it follows the stage's switch and drains both analyser
    queues, keeping the shown stage's samples. */
class EqView : public juce::Component
{
public:
    static constexpr int kFftSize = 8192;
    static constexpr float kSilentDb = -200.0f;

    explicit EqView (QuorvelProcessor&);
    ~EqView() override;

    void refresh();

    void paint (juce::Graphics&) override;

    juce::Colour accent { ui::tapeAccent };
    QuorvelProcessor& proc;
    int stage = 0;  // 0 pre-EQ, 1 post-EQ
    int selected = -1;
    int hover = -1;
    int dragging = -1;
    bool eqOn = true;
    juce::Point<float> dragStart;
    float dragStartFreq = 1000.0f;
    float dragStartGain = 0.0f;
    std::vector<float> history = std::vector<float> ((size_t) kFftSize, 0.0f);
    std::vector<float> fftData = std::vector<float> ((size_t) kFftSize * 2, 0.0f);
    std::vector<float> spectrum = std::vector<float> ((size_t) kFftSize / 2, kSilentDb);
    int historyPos = 0;

private:
    void drainAnalyzer (Analyzer&, bool keep);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqView)
};
