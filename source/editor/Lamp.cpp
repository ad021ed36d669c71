/*
 * Draws a toggle button as a square lamp at the left edge with its text to the right. One paint
 * call builds it from back to front: housing, lit or dark glass, pressed shade, focus ring, then
 * the text. The glass helpers share one fade factor and the accent colour, which is looked up
 * again on each paint, so a new accent needs only a repaint.
 */
#include "editor/Lamp.h"

#include "editor/Palette.h"
#include "editor/QuorvelLook.h"
#include "editor/UiFont.h"

namespace
{
// A disabled lamp keeps its housing but fades its glass, glow and text.
constexpr float kDisabledLampAlpha = 0.4f;

// The editor's look-and-feel carries the current machine accent; under any other look-and-feel the
// cast gives null and the Tape accent stands in.
juce::Colour accentOf (juce::Component& c)
{
    if (auto* look = dynamic_cast<QuorvelLook*> (&c.getLookAndFeel()))
        return look->accent;
    return ui::tapeAccent;
}

void drawHousing (juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff3a3d43), box.getY(), juce::Colour (0xff101114), box.getBottom()));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (0.0f, box.getWidth() - 1.0f),
                            juce::jmax (0.0f, box.getHeight() - 1.0f), 3.0f, 1.0f);
}

void drawLitGlass (juce::Graphics& g, juce::Rectangle<float> glass, juce::Colour accent, float k)
{
    // The three squares overlap, so the glow builds up towards the glass: one 12 % layer at the
    // outer rim, three beside the glass, which together cover about 32 % (1 - 0.88 cubed) at full
    // strength.
    g.setColour (accent.withAlpha (0.12f * k));
    for (const float grow : { 4.8f, 3.2f, 1.6f })
        g.fillRoundedRectangle (glass.expanded (grow), 3.0f);

    g.setGradientFill (juce::ColourGradient (accent.brighter (1.0f).withAlpha (k), glass.getCentre(),
                                             accent.withAlpha (k), glass.getTopLeft(), true));
    g.fillRoundedRectangle (glass, 2.0f);
}

void drawDarkGlass (juce::Graphics& g, juce::Rectangle<float> glass, juce::Colour accent, float k)
{
    g.setColour (accent.darker (2.4f).withAlpha (k));
    g.fillRoundedRectangle (glass, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f * k));
    g.drawRoundedRectangle (glass, 2.0f, 1.0f);
}
} // namespace

Lamp::Lamp (const juce::String& label) : juce::Button (label) {}

Lamp::~Lamp() = default;

void Lamp::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    // The side follows the height up to 26 pixels, leaving two pixels above and below: a height of
    // 22 gives 18, a height of 47 gives 26. The text starts at s + 12, so a lamp 30 wide and 22
    // high has no width left for it.
    const float s = juce::jmin (26.0f, height - 4.0f);
    const juce::Rectangle<float> box (3.0f, height / 2.0f - s / 2.0f, s, s);
    const auto accent = accentOf (*this);
    const float k = isEnabled() ? 1.0f : kDisabledLampAlpha;
    const bool on = getToggleState();

    drawHousing (g, box);

    const float inset = 0.2f * s;
    const float glassSize = juce::jmax (0.0f, s - 2.0f * inset);
    const juce::Rectangle<float> glass (box.getX() + inset, box.getY() + inset, glassSize, glassSize);
    if (on)
        drawLitGlass (g, glass, accent, k);
    else
        drawDarkGlass (g, glass, accent, k);

    if (down)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (box, 3.0f);
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (accent.withAlpha (0.8f));
        g.drawRoundedRectangle (box.expanded (1.5f), 4.0f, 1.5f);
    }

    g.setColour ((on || highlighted ? ui::text : ui::dim).withAlpha (k));
    g.setFont (ui::font (12.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(),
                      juce::Rectangle<float> (s + 12.0f, 0.0f, juce::jmax (0.0f, width - s - 12.0f), height).toNearestInt(),
                      juce::Justification::centredLeft, 2);
}
