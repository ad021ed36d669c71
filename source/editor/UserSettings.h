#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's own defaults for new editors, kept in a small settings file in the user's
    configuration folder (~/.config/Quorvel/Quorvel.settings on Linux). The file is a
    convenience: a missing, damaged or unwritable one gives the built-in default and is never
    an error. Message thread. */
namespace UserSettings
{
/** Where the settings live: the user's application data folder, read when called (so that a
    changed HOME is followed). */
juce::File defaultFile();

/** The window scale saved in `file`, or 0 when it has none that is a finite positive number. */
float readEditorScale (const juce::File& file);

/** Saves the window scale to `file`, keeping its other settings; false when it could not. */
bool writeEditorScale (const juce::File& file, float scale);
} // namespace UserSettings
