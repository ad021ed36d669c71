#pragma once

#include <juce_core/juce_core.h>

/** One sound a musician can start from: a name, the category the editor groups it under, and the
    plug-in's whole saved state as the XML text Session::writeState wraps in JUCE's binary
    envelope (the Quorvel root with its PARAM children and the drawn data's attributes). */
struct Preset
{
    juce::String name;
    juce::String category;
    juce::String stateXml;
};
