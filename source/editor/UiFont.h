#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
/** The editor's text font: the default typeface at a height and a style (plain or bold).
    Every font of the editor is made here, so the whole window changes in one place. */
inline juce::Font font (float height, int style = juce::Font::plain)
{
    return juce::Font (height, style);
}
} // namespace ui
