#pragma once

#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"
#include "editor/UiFont.h"
#include "plugin/ScopeQueue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The level strip below the repeat editor: a left-to-right sweep of 64-sample columns (dry input
    faint, echoes bright) against a marker for each repeat. It is passive: the editor's tick writes
    every member below except `proc`, and the view only draws them. */
class ScopeView : public juce::Component
{
public:
    static constexpr int kMaxColumns = 63000;
    static constexpr int kComplete = 1 << 30;  // a `writePos` this large means "held"

    /** The sweep columns [first, last) that share one pixel column; empty when last <= first. */
    struct ColumnRange
    {
        int first = 0;
        int last = 0;
    };

    explicit ScopeView (QuorvelProcessor& processor);

    void paint (juce::Graphics&) override;

    bool sweepComplete() const { return writePos >= columnCount; }

    /** Pixel column `x` of `pixels` shows these sweep columns; every pixel gets at least one
        column, so a short span stretches its columns over several pixels. */
    static ColumnRange columnsForPixel (int x, int pixels, int columnCount);

    juce::Colour accent { ui::tapeAccent };
    QuorvelProcessor& proc;
    std::vector<float> tapTimes;
    double spanMs = 1.0;
    std::vector<ScopeEntry> columns = std::vector<ScopeEntry> ((size_t) kMaxColumns);
    int columnCount = 1;
    int writePos = kComplete;
    int lastTransport = 0;
    float peakAverage = 0.0f;

    /** The vertical extent of one pixel column's bar; no bar when `bottom` is not below `top`. */
    struct Bar
    {
        float top = 0.0f;
        float bottom = 0.0f;
    };

private:
    struct Plot
    {
        float left = 44.0f, top = 6.0f, width = 0.0f, height = 0.0f, half = 0.0f, mid = 6.0f;
    };

    Plot plot() const;
    void paintGrid (juce::Graphics&, const Plot&) const;
    void paintColumns (juce::Graphics&, const Plot&);
    static void fillBarRuns (juce::Graphics&, const Plot&, const std::vector<Bar>& bars, int from, int to, juce::Colour);
    void paintPlayhead (juce::Graphics&, const Plot&) const;

    // One bar per pixel column, sized for any width the editor gives the view, so that painting
    // does not allocate.
    static constexpr int kMaxPixels = 4096;
    std::vector<Bar> dryBars = std::vector<Bar> ((size_t) kMaxPixels);
    std::vector<Bar> wetBars = std::vector<Bar> ((size_t) kMaxPixels);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
};
