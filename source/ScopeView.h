#pragma once

#include "Palette.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A strip that sweeps the dry and wet levels from left to right, with a marker where each
    repeat is due. A passive display: the editor's tick writes all its data. */
class ScopeView : public juce::Component
{
public:
    static constexpr int kMaxColumns = 63000;
    static constexpr int kComplete = 1 << 30;  // a writePos that counts as a finished sweep

    explicit ScopeView (QuorvelProcessor&);
    ~ScopeView() override;

    void paint (juce::Graphics&) override;

    bool sweepComplete() const { return writePos >= columnCount; }

    juce::Colour accent { ui::tapeAccent };
    QuorvelProcessor& proc;
    std::vector<float> tapTimes;  // ms after the dry signal, one per repeat
    double spanMs = 1.0;          // time shown across the view
    std::vector<ScopeEntry> columns = std::vector<ScopeEntry> ((size_t) kMaxColumns);
    int columnCount = 1;          // columns the current span uses
    int writePos = kComplete;     // next column to fill
    int lastTransport = 0;
    float peakAverage = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
};
