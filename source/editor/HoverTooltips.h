#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tooltips for hovering only: while a control is held (a knob being dragged) it shows no tip,
    so the tip cannot join the value bubble over the controls around it. */
class HoverTooltips : public juce::TooltipWindow
{
public:
    using juce::TooltipWindow::TooltipWindow;

    juce::String getTipFor (juce::Component& c) override
    {
        return c.isMouseButtonDown (true) ? juce::String() : juce::TooltipWindow::getTipFor (c);
    }
};
