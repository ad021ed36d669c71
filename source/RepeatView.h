#pragma once

#include "Palette.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The view in which the repeats are drawn: one bar per repeat of the current setup, edited as
    levels or as pitch steps. It keeps its own copies of what it shows and rebuilds them in
    refresh() only when the processor's state changed. */
class RepeatView : public juce::Component
{
public:
    explicit RepeatView (QuorvelProcessor&);
    ~RepeatView() override;

    /** Re-reads the processor; rebuilds the plan and repaints only when something changed. */
    void refresh();

    void paint (juce::Graphics&) override;

    juce::Colour accent { ui::tapeAccent };
    QuorvelProcessor& processor;
    QuorvelProcessor::Setup setup = initialSetup();
    qv::Plan plan;
    double spanMs = 1.0;
    std::array<QuorvelProcessor::Curve, 2> curves {};
    QuorvelProcessor::Curve dragStartCurve {};
    std::array<QuorvelProcessor::Steps, 2> pitches {};
    QuorvelProcessor::Steps dragStartPitch {};
    bool pitchMode = false;  // false: level editing, true: pitch editing
    bool stacked = false;
    bool linked = true;
    int hoverTap = -1;
    int anchorTap = -1;
    int editSide = 0;
    float anchorValue = 0.0f;
    int lastTap = -1;
    float lastValue = 0.0f;
    bool lastPitchMode = false;
    bool dragging = false;
    bool lineDrag = false;

private:
    static QuorvelProcessor::Setup initialSetup();
    bool sameSetup (const QuorvelProcessor::Setup&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepeatView)
};
