#pragma once

#include <juce_graphics/juce_graphics.h>

// Quorvel's colours. Every editor class draws with these so that the window reads as one piece.
namespace ui
{
inline const juce::Colour bg { 0xff111317 };     // window background, text on lit buttons
inline const juce::Colour panel { 0xff1a1d22 };  // button faces, view panels, value bubbles
inline const juce::Colour grid { 0xff2a2e36 };   // separators, grid lines, bubble outlines
inline const juce::Colour text { 0xffd6dae1 };
inline const juce::Colour dim { 0xff7d8590 };    // labels and scale texts

// The machine modes' accents: Tape, Analog, Digital.
inline const juce::Colour tapeAccent { 0xfff2a23a };
inline const juce::Colour analogAccent { 0xffe8594a };
inline const juce::Colour digitalAccent { 0xff3fc6e0 };

/** The accent of a `mode` choice index; anything past Analog counts as Digital. */
inline juce::Colour accentForMode (int mode)
{
    return mode == 0 ? tapeAccent : mode == 1 ? analogAccent : digitalAccent;
}

/** Corner radius of the views' panels (repeat, EQ and scope views), pixels. */
inline constexpr int kViewCornerRadius = 6;

/** A view's rounded panel together with the window background in its corners. A view that draws
    this covers all of its bounds, so it can be opaque and spare the window repainting what lies
    beneath it on every refresh. Only the rows with rounded ends are drawn as a rounded shape; the
    rows between are a plain rectangle, which fills several times faster. */
inline void fillPanelOnWindow (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    constexpr int cornerSize = kViewCornerRadius;
    const auto top = bounds.withHeight (cornerSize), bottom = bounds.withTop (bounds.getBottom() - cornerSize);
    g.setColour (bg);
    for (const auto& corner : { top.withWidth (cornerSize), top.withLeft (top.getRight() - cornerSize),
                                bottom.withWidth (cornerSize), bottom.withLeft (bottom.getRight() - cornerSize) })
        g.fillRect (corner);

    g.setColour (panel);
    g.fillRect (bounds.reduced (0, cornerSize));
    for (const auto& ends : { top, bottom })
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (ends);
        g.fillRoundedRectangle (bounds.toFloat(), (float) cornerSize);
    }
}
} // namespace ui
