#pragma once

#include <juce_core/juce_core.h>

/** The number readers for values in a saved state's text. Both give a defined result for any
    text, however long or damaged. */
namespace StateNumbers
{
/** Reads a number as juce::String::getDoubleValue does: leading blanks, one sign, "nan" and
    "inf" in any case, digits with one decimal point, an optional exponent; reading stops at the
    first other character, and text that starts no number reads as 0. Like JUCE, it keeps 18
    significant digits and gives infinity or zero for an exponent beyond the range of a double,
    but an exponent of any length saturates instead of overflowing. */
double readDecimal (const juce::String& text);

/** readDecimal for a property: a text is read, a number taken as it is. */
double readDecimal (const juce::var& property);

/** atoi's reading (leading blanks, a sign, digits up to the first other character), but it
    saturates instead of overflowing, so a huge number still clamps to the right end. */
int readInteger (const juce::String& text);
} // namespace StateNumbers
