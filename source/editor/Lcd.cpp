/*
 * Paints the display in one pass: a dark face, faint 8s as unlit segments, the text over them and
 * a column of indicator words at the right. The public members are read at paint time, so a change
 * to them shows after the owner's next repaint.
 */
#include "editor/Lcd.h"

#include "editor/UiFont.h"

namespace
{
juce::Font digitFont (float tw, float th, int digits)
{
    // The tighter of the width and height limits wins, with a character taken as 0.62 of the font
    // height. Four digits in 68 by 44 pixels give 68 / 2.48 = 27.4, below 44 * 0.82 = 36.1. The
    // lower bound keeps the height positive when the box collapses.
    const float height = juce::jlimit (0.1f, 10000.0f, juce::jmin (tw / ((float) digits * 0.62f), th * 0.82f));
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), "Bold", height);
}
} // namespace

Lcd::~Lcd() = default;

void Lcd::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (juce::Colour (0xff08090b));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 4.0f, 1.5f);
    if (w - 4.0f > 4.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (4.0f, (float) (int) h - 1.0f, w - 8.0f, 1.0f);
    }

    // The digits keep their right edge, so a longer text grows to the left over the unlit 8s.
    const int n = text.length();
    // Counting at least four characters keeps short texts at one size; "12 of 40" counts as eight
    // and halves it.
    const int digits = juce::jmax (4, n);
    const float iw = juce::jmin (w, 40.0f);
    const float tw = juce::jmax (0.0f, w - iw - 20.0f);
    const float th = juce::jmax (0.0f, h - 8.0f);
    const juce::Rectangle<float> digitBox (10.0f, 4.0f, tw, th);

    g.setFont (digitFont (tw, th, digits));
    g.setColour (accent.withAlpha ((juce::uint8) 0x12));
    g.drawText (juce::String::repeatedString ("8", n), digitBox, juce::Justification::centredRight, true);
    g.setColour (accent.withAlpha ((juce::uint8) 0x40));
    g.drawText (text, juce::Rectangle<float> (9.0f, 4.0f, juce::jmax (0.0f, tw + 2.0f), juce::jmax (0.0f, th + 2.0f)),
                juce::Justification::centredRight, true);
    g.setColour (accent);
    g.drawText (text, digitBox, juce::Justification::centredRight, true);

    g.setFont (ui::font (8.5f, juce::Font::bold));
    auto column = juce::Rectangle<float> (w - iw + 4.0f, 4.0f, juce::jmax (0.0f, iw - 8.0f), th);
    // In the order of the Indicator values, since the row index is compared with `indicator`.
    const char* words[] { "STR", "DOT", "TRI", "MS", limit ? "MAX" : "REP" };
    for (int i = 0; i < 5; ++i)
    {
        const auto row = column.removeFromTop (th / 5.0f);
        g.setColour (accent.withAlpha (indicator == i ? 1.0f : 0.12f));
        g.drawText (words[i], row, juce::Justification::centredLeft, true);
    }
}
