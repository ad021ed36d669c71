#pragma once

#include "presets/Preset.h"

/** One preset as a readable file: an XML document
    `<QuorvelPreset formatVersion="1" name="…" category="…">` whose only child is the plug-in's
    saved state as Session::writeState writes it (the Quorvel root with its PARAMs). A file is
    read through the same limits as a saved state, since it may come from anywhere. */
namespace PresetFile
{
/** The format this version writes; files with a higher number are refused. */
constexpr int kFormatVersion = 1;

/** The extension of a preset file, with its dot. */
inline constexpr const char* kExtension = ".quorvelpreset";

juce::String toText (const Preset&);

/** Reads a preset file's text into `out`. A file from a newer format, a damaged or hostile one,
    one larger than the state loader's limit, or one without a Quorvel state is refused with a
    message a user can read, and `out` is left as it was. The name and category are the file's
    own; the state is the child as Session::writeState would write it. */
juce::Result parse (const juce::String& text, Preset& out);

/** The same from a file's bytes as they are on disk: the text must be UTF-8 (a leading byte-order
    mark is allowed) without zero bytes. */
juce::Result parse (const void* data, size_t sizeInBytes, Preset& out);

/** The state in the binary envelope that the processor's setStateInformation takes; empty when
    the preset has no state. */
juce::MemoryBlock toStateBlock (const Preset&);

/** A preset holding the state in a block that getStateInformation wrote, its text kept byte for
    byte; the state is empty when the block is not such an envelope. */
Preset fromStateBlock (const juce::MemoryBlock&, const juce::String& name, const juce::String& category);
} // namespace PresetFile
