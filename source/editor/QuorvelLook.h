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

    /** Value bubbles sit above their knob, or below it when the knob's kBubbleBelow property is
        set; never beside it, where the displays are. */
    int getSliderPopupPlacement (juce::Slider&) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip, const juce::Rectangle<float>& body) override;

    /** A tooltip of one of the editor's controls goes beside the control, on the side its value
        bubble does not take (see placeTooltip). */
    juce::Rectangle<int> getTooltipBounds (const juce::String&, juce::Point<int>, juce::Rectangle<int>) override;

    static constexpr const char* kBubbleBelow = "bubbleBelow";
    static constexpr int kTooltipGap = 4;
    static constexpr int kTooltipGapBelow = 18;  // below a knob's label

    static bool bubbleGoesBelow (const juce::Component&);

    /** Where a tooltip of size `tip` goes for a control at `control` (both in the parent's
        coordinates): centred on it, above it when its value bubble goes below, otherwise below
        it, and kept inside the parent. */
    static juce::Rectangle<int> placeTooltip (juce::Rectangle<int> tip, juce::Rectangle<int> control, bool valueBubbleBelow,
                                              juce::Rectangle<int> parentArea);

    juce::Colour accent { ui::tapeAccent };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelLook)
};
