/*
 * Paints the editor's knobs, toggles and value bubbles and places its tooltips. A knob is built up
 * in layers, from the scale and end texts through body, value dots and cap to the pointer, with
 * each radius a fraction of the one drawRotarySlider works out, so a knob scales as a whole.
 * Per-control settings come from component properties: the end texts, and whether the value bubble
 * goes below. That last flag steers both the bubble and the tooltip, which keeps them on opposite
 * sides of the control where there is room.
 */
#include "editor/QuorvelLook.h"

#include "editor/UiFont.h"

#include <cmath>

namespace
{
// Disabled knobs keep their body but fade everything that shows a value.
constexpr float kDisabledKnobAlpha = 0.35f;

// Angles run clockwise from the top, as JUCE's rotary angles do: 0 gives the point above the
// centre and a quarter turn, pi / 2, the point to its right. Hence sine for x, and a minus because
// y grows downwards.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// from and to are fractions of r, so ticks keep their proportions at any knob size.
void drawTick (juce::Graphics& g, juce::Point<float> centre, float r, float angle, float from, float to, float thickness)
{
    g.drawLine ({ onCircle (centre, from * r, angle), onCircle (centre, to * r, angle) }, thickness);
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

void drawScale (juce::Graphics& g, juce::Point<float> centre, float r, float a0, float a1, float k)
{
    const float span = a1 - a0;
    g.setColour (ui::dim.withAlpha (k));
    drawTick (g, centre, r, a0, 0.8f, 0.98f, 2.0f);
    drawTick (g, centre, r, a1, 0.8f, 0.98f, 2.0f);
    g.setColour (ui::dim.withAlpha (0.7f * k));
    // Nine fainter ticks at tenths of the span; i = 5 is the middle. The two ends have their
    // longer ticks already, so 0 and 10 are left out.
    for (int i = 1; i <= 9; ++i)
        drawTick (g, centre, r, a0 + span * (float) i / 10.0f, 0.86f, 0.98f, 1.4f);
}

void drawEndTexts (juce::Graphics& g, const juce::Slider& slider, juce::Point<float> centre, float r, float a0, float a1, float k)
{
    g.setFont (ui::font (10.0f, juce::Font::bold));
    g.setColour (ui::dim.withAlpha (k));
    const auto& props = slider.getProperties();
    // A property that was not set reads as an empty string, and that end then shows no text.
    const auto minText = props["minText"].toString();
    const auto maxText = props["maxText"].toString();

    const auto start = onCircle (centre, 0.9f * r, a0);
    // Both boxes are 30 wide and overlap their tick by 4 pixels. The text is aligned towards the
    // tick, so longer texts grow outwards, away from the middle.
    g.drawText (minText, juce::Rectangle<float> (start.x - 26.0f, start.y + 2.0f, 30.0f, 12.0f), juce::Justification::centredRight, true);
    const auto end = onCircle (centre, 0.9f * r, a1);
    g.drawText (maxText, juce::Rectangle<float> (end.x - 4.0f, end.y + 2.0f, 30.0f, 12.0f), juce::Justification::centredLeft, true);
}

void drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float r2)
{
    // Four stacked translucent discs below the knob make a soft shadow.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    // The discs shrink from 6 to 1.5 pixels beyond the knob, so the layers add up towards it and
    // the shadow fades outwards.
    for (const float grow : { 6.0f, 4.5f, 3.0f, 1.5f })
        g.fillEllipse (circle (centre.translated (0.0f, 3.0f), r2 + grow));

    const auto body = circle (centre, r2);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b3e44), body.getTopLeft(), juce::Colour (0xff121316), body.getBottomRight(), false));
    g.fillEllipse (body);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.drawEllipse (body, 1.0f);
}

void drawValueDots (juce::Graphics& g, juce::Point<float> centre, float r2, float a0, float span, float p, juce::Colour accent, float k)
{
    for (int j = 0; j <= 20; ++j)
    {
        const float step = (float) j / 20.0f;
        const auto dot = onCircle (centre, 0.84f * r2, a0 + span * step);
        // Dots stand 0.05 apart, and the small allowance keeps rounding from leaving the last one
        // dark. At p = 0.5 the dots 0 to 10 are lit, 11 of 21; at p = 0 the first one still is.
        const bool lit = p + 0.0001f >= step;
        g.setColour (accent.withAlpha ((lit ? 0.9f : 0.16f) * k));
        g.fillEllipse (dot.x - 1.3f, dot.y - 1.3f, 2.6f, 2.6f);
    }
}

void drawCap (juce::Graphics& g, juce::Point<float> centre, float r2)
{
    // Leaves a cap of radius 0.7 * r2, inside the dots at 0.84 * r2 and wide enough for the
    // pointer at 0.48 * r2.
    const auto cap = circle (centre, r2).reduced (0.3f * r2);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2c2f34), cap.getTopLeft(), juce::Colour (0xff0d0e10), cap.getBottomRight(), false));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.drawEllipse (cap.getX() + 0.5f, cap.getY() + 0.5f, cap.getWidth() - 1.0f, cap.getHeight() - 1.0f, 1.0f);
}
} // namespace

QuorvelLook::~QuorvelLook() = default;

int QuorvelLook::getSliderPopupPlacement (juce::Slider& slider)
{
    // A knob of the lower row shows its value below, so the bubble stays off the labels of the
    // row above; the tooltip takes the other side (getTooltipBounds).
    return bubbleGoesBelow (slider) ? juce::BubbleComponent::below : juce::BubbleComponent::above;
}

void QuorvelLook::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                              const juce::Rectangle<float>& body)
{
    // A tip at or under the body's lower edge means the bubble stands above its control, where the
    // standard drawing with its arrow is wanted.
    if (tip.y >= body.getBottom())
    {
        LookAndFeel_V4::drawBubble (g, bubble, tip, body);
        return;
    }
    // Below its knob the box has no arrow: the arrow would reach up over the knob's own name.
    g.setColour (bubble.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (body.reduced (0.5f), 5.0f);
    g.setColour (bubble.findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (body.reduced (0.5f), 5.0f, 1.0f);
}

bool QuorvelLook::bubbleGoesBelow (const juce::Component& control)
{
    // A control without the property has its bubble above.
    return (bool) control.getProperties().getWithDefault (kBubbleBelow, false);
}

juce::Rectangle<int> QuorvelLook::placeTooltip (juce::Rectangle<int> tip, juce::Rectangle<int> control, bool valueBubbleBelow,
                                                juce::Rectangle<int> parentArea)
{
    // Beside the control, never over it: above it when its value bubble goes below, otherwise
    // below it and its label, and on the other side when that does not fit.
    const int x = control.getCentreX() - tip.getWidth() / 2;
    const int under = control.getBottom() + kTooltipGapBelow;
    const int over = control.getY() - kTooltipGap - tip.getHeight();
    const bool fitsUnder = under + tip.getHeight() <= parentArea.getBottom();
    const bool fitsOver = over >= parentArea.getY();
    // The preferred side wins if it fits, then the other; when neither fits, both branches choose
    // under. The final constrainedWithin then moves the tip into the parent, where it may cover
    // the control.
    const int y = valueBubbleBelow ? (fitsOver ? over : under) : (fitsUnder || ! fitsOver ? under : over);
    return tip.withPosition (x, y).constrainedWithin (parentArea);
}

juce::Rectangle<int> QuorvelLook::getTooltipBounds (const juce::String& text, juce::Point<int> position, juce::Rectangle<int> parentArea)
{
    // The base class supplies the tip's size; its position is kept only when the control cannot be
    // used.
    const auto tip = LookAndFeel_V4::getTooltipBounds (text, position, parentArea);
    auto* control = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    auto* parent = control != nullptr ? control->getParentComponent() : nullptr;
    // The control's bounds are relative to its parent, so they can be compared with parentArea
    // only when the parent covers exactly that area. A control nested deeper keeps the standard
    // place.
    if (parent == nullptr || parent->getLocalBounds() != parentArea)
        return tip;  // not one of the editor's own controls
    return placeTooltip (tip, control->getBounds(), bubbleGoesBelow (*control), parentArea);
}

void QuorvelLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float p,
                                    float a0, float a1, juce::Slider& slider)
{
    // The 12 pixels below the knob hold the end texts.
    const float h = (float) juce::jmax (0, height - 12);
    // The smaller side decides: 64 wide and 76 high gives h = 64, r = 32 and a body radius r2 of
    // about 21.1.
    const float r = juce::jmin (h, (float) width) * 0.5f;
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + h * 0.5f);
    const float span = a1 - a0;
    const float k = slider.isEnabled() ? 1.0f : kDisabledKnobAlpha;

    drawScale (g, centre, r, a0, a1, k);
    drawEndTexts (g, slider, centre, r, a0, a1, k);

    const float r2 = 0.66f * r;
    drawKnobBody (g, centre, r2);
    drawValueDots (g, centre, r2, a0, span, p, accent, k);
    drawCap (g, centre, r2);

    if (slider.hasKeyboardFocus (false))
    {
        // The keyboard's knob: a ring outside the scale.
        g.setColour (accent.withAlpha (0.8f));
        // Half the line's width is taken off the radius, so the ring's outer edge lies at r and
        // stays within the knob's square.
        g.drawEllipse (circle (centre, r - 0.75f), 1.5f);
    }

    // p runs from 0 to 1 and turns the pointer from a0 to a1, along the same arc as the dots.
    // Drawn last, or the cap would cover it.
    const auto pointer = onCircle (centre, 0.48f * r2, a0 + p * span);
    g.setColour (accent.withAlpha (0.25f * k));
    g.fillEllipse (circle (pointer, 5.0f));
    g.setColour (accent.withAlpha (k));
    g.fillEllipse (circle (pointer, 2.5f));
}

void QuorvelLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool /*down*/)
{
    const float height = (float) button.getHeight();
    const float y0 = height / 2.0f - 5.0f;
    const juce::Rectangle<float> lamp (3.0f, y0, 10.0f, 10.0f);

    if (button.getToggleState())
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x4c));
        // The glow shares the lamp's centre: at height 24, y0 is 7, and both the 16 pixel glow and
        // the 10 pixel lamp are centred on (8, 12). It has to come before the lamp, which is drawn
        // over it.
        g.fillEllipse (0.0f, y0 - 3.0f, 16.0f, 16.0f);
        g.setColour (accent);
    }
    else
    {
        g.setColour (accent.darker (2.5f));
    }
    g.fillEllipse (lamp);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.drawEllipse (lamp, 1.0f);

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (accent.withAlpha (0.8f));
        g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (0.75f), 3.0f, 1.5f);
    }

    g.setColour (highlighted ? ui::text : ui::dim);
    g.setFont (ui::font (12.0f, juce::Font::bold));
    // The text starts right of the lamp and its glow; on a button narrower than 20 pixels its
    // width stops at 0 instead of going negative.
    g.drawText (button.getButtonText(), juce::Rectangle<float> (20.0f, 0.0f, juce::jmax (0.0f, (float) button.getWidth() - 20.0f), height),
                juce::Justification::centredLeft, true);
}
