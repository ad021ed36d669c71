#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look: dotted rotary knobs and lamp-style toggle switches in the mode's accent,
    and value bubbles kept above or below their knobs. Everything else is LookAndFeel_V4 with the
    colours the editor sets. */
class QuorvelLook : public juce::LookAndFeel_V4
{
public:
    QuorvelLook() = default;
    ~QuorvelLook() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Value bubbles sit above or below their knob, never beside it, where the displays are. */
    int getSliderPopupPlacement (juce::Slider&) override;

    juce::Colour accent { ui::tapeAccent };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelLook)
};
