#pragma once

#include "presets/Preset.h"

/** The user's own presets: one readable preset file (PresetFile) per preset, named
    `<name>.quorvelpreset`, in one folder the user can open and share files from. The file's name
    is the preset's name; the name inside the file only follows it.

    Every call goes to the disk at once and keeps nothing, so presets the user copies into the
    folder or deletes outside the plug-in show the next time the list is read. Message thread. */
class UserPresets
{
public:
    /** The folder presets live in: `$XDG_DATA_HOME/Quorvel/Presets` on Linux, by default
        `~/.local/share/Quorvel/Presets`; the user's application-data folder elsewhere. */
    static juce::File defaultFolder();

    /** Presets in `folder`, which need not exist yet: the first save creates it. */
    explicit UserPresets (juce::File folder = defaultFolder());

    const juce::File& folder() const { return presetFolder; }

    /** The names of the preset files in the folder, sorted as a person reads them; empty when
        the folder does not exist. Damaged files are listed too: loading one says what is wrong. */
    juce::StringArray list() const;

    bool contains (const juce::String& name) const;

    /** Why `name` cannot name a preset file (empty, a slash or another character some system
        refuses in file names, a leading dot, too long), or ok. Names are used as given: leading
        or trailing blanks are refused too, so the name shown is the file's. */
    static juce::Result checkName (const juce::String& name);

    /** Writes the preset under its name, replacing a preset of that name (the editor asks
        first), creating the folder if needed. The file is written whole or not at all. */
    juce::Result save (const Preset&) const;

    /** Reads the preset `name` into `out`, named after its file; a missing, damaged, hostile or
        oversized file, or one from a newer version, fails with a message and leaves `out`. */
    juce::Result load (const juce::String& name, Preset& out) const;

    /** Gives the preset `from` the name `to`, in its file's name and in the file; refused when
        `to` is taken by another preset. */
    juce::Result rename (const juce::String& from, const juce::String& to) const;

    /** Deletes the preset's file. */
    juce::Result remove (const juce::String& name) const;

    juce::File fileFor (const juce::String& name) const;

private:
    juce::Result prepareFolder() const;

    juce::File presetFolder;
};
