#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A small segment-style display: a short text (a delay time, a division or a repeat count) with
    five indicator words beside it. Its owner writes the members and repaints it. */
class Lcd : public juce::Component
{
public:
    Lcd() = default;
    ~Lcd() override;

    void paint (juce::Graphics&) override;

    enum Indicator { straight, dotted, triplet, milliseconds, repeats };

    juce::Colour accent { ui::tapeAccent };
    juce::String text;
    int indicator = -1;  // an Indicator, or -1 for none lit
    bool limit = false;  // the repeats row reads "MAX" instead of "REP"

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lcd)
};
