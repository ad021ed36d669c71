/*
 * Checks that a processor's state survives the trip into a preset file and back, and that a file
 * which cannot be read is refused without touching the caller's Preset. States come from a real
 * QuorvelProcessor, pass through PresetFile::fromStateBlock and toText, and return through parse
 * and toStateBlock, where they are compared as whole blocks. The refusal tests wrap a small state
 * text in a hand-built root element and hand it to one shared check. That check fills the output
 * with marker values first, so a partial write shows up.
 */
#include "HostileStates.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock stateOf (QuorvelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** A processor's state with a parameter and a curve away from their defaults. */
juce::MemoryBlock changedState()
{
    QuorvelProcessor processor;
    auto* mix = processor.parameters().getParameter ("mix");
    // setValueNotifyingHost takes a position from 0 to 1, so the 37 in the parameter's own units
    // is converted first.
    mix->setValueNotifyingHost (mix->convertTo0to1 (37.0f));
    QuorvelProcessor::Curve curve;
    // A ramp from 0 up to just under 1 gives each point its own value, so a lost or swapped point
    // changes the state.
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = (float) i / (float) curve.size();
    processor.setCurve (curve, -1);
    return stateOf (processor);
}

// Starting content for outputs of calls that must fail. It is not a valid preset, so it cannot be
// mistaken for something parse produced.
const Preset kUntouched { "untouched", "untouched category", "<untouched/>" };

/** A preset file around a state text, with the given attributes on its root. */
std::string fileAround (const std::string& state, const std::string& rootAttributes = "formatVersion=\"1\" name=\"x\"")
{
    // An XML declaration may stand only at the very start of a document, so one at the head of the
    // state is cut before nesting. rfind with position 0 matches only at the start, and the 2
    // steps over the closing "?>".
    auto inside = state;
    if (inside.rfind ("<?xml", 0) == 0)
        inside = inside.substr (inside.find ("?>") + 2);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuorvelPreset " + rootAttributes + ">" + inside + "</QuorvelPreset>";
}

// Requires three things of a refusal: a failed result, a message holding messagePart in any case,
// and all three fields of the output as they were. An empty messagePart leaves the wording open.
// The label names the case in the failure output.
void expectRefused (const std::string& text, const juce::String& messagePart, const std::string& label)
{
    Preset out = kUntouched;
    // Pointer and length are passed rather than a C string, so bytes after an embedded zero still
    // reach the parser.
    const auto result = PresetFile::parse (text.data(), text.size(), out);
    EXPECT_TRUE (result.failed()) << label;
    EXPECT_TRUE (result.getErrorMessage().containsIgnoreCase (messagePart)) << label << ": " << result.getErrorMessage();
    EXPECT_EQ (out.name, kUntouched.name) << label;
    EXPECT_EQ (out.category, kUntouched.category) << label;
    EXPECT_EQ (out.stateXml, kUntouched.stateXml) << label;
}
} // namespace

TEST (PresetFile, StateBlockTextAndBackAreTheSameBytes)
{
    const auto block = changedState();
    // The name holds &, quotes and angle brackets, which must be escaped in an XML attribute and
    // come back unchanged. The slash in the category is plain text here.
    const auto preset = PresetFile::fromStateBlock (block, "Dub & \"Throw\" <1>", "Rhythm/Space");
    EXPECT_EQ (PresetFile::toStateBlock (preset), block);

    const auto text = PresetFile::toText (preset);
    EXPECT_TRUE (text.contains ("formatVersion=\"1\"")) << text;
    Preset read;
    ASSERT_TRUE (PresetFile::parse (text, read).wasOk());
    EXPECT_EQ (read.name, preset.name);
    EXPECT_EQ (read.category, preset.category);
    EXPECT_EQ (read.stateXml, preset.stateXml);
    EXPECT_EQ (PresetFile::toStateBlock (read), block);

    // The file's own text is stable: written again, it reads the same.
    EXPECT_EQ (PresetFile::toText (read), text);
}

TEST (PresetFile, APresetLoadsIntoAProcessorAsItsState)
{
    const auto block = changedState();
    Preset read;
    ASSERT_TRUE (PresetFile::parse (PresetFile::toText (PresetFile::fromStateBlock (block, "a", "b")), read).wasOk());

    QuorvelProcessor processor;
    const auto loaded = PresetFile::toStateBlock (read);
    processor.setStateInformation (loaded.getData(), (int) loaded.getSize());
    EXPECT_FLOAT_EQ (processor.parameters().getRawParameterValue ("mix")->load(), 37.0f);
    // Comparing the whole state also covers the curve, which the check of mix alone would miss.
    EXPECT_EQ (stateOf (processor), block);
}

TEST (PresetFile, DamagedOrForeignFilesAreRefusedAndChangeNothing)
{
    // A complete file, so that cutting it in half gives a text that starts well and breaks off.
    const auto good = PresetFile::toText (PresetFile::fromStateBlock (changedState(), "a", "b")).toStdString();
    const std::string state = "<Quorvel><PARAM id=\"mix\" value=\"50\"/></Quorvel>";

    // Each case needs its own message, not just a failure. The very long version number does not
    // fit in 64 bits and must still be reported as newer, not as missing or wrapped to a small
    // number. The zero byte is appended as a one-character std::string, because a plain literal
    // would end there.
    const struct
    {
        std::string label, text;
        juce::String message;
    } cases[] {
        { "empty", "", "empty" },
        { "truncated", good.substr (0, good.size() / 2), "damaged" },
        { "not XML", "Quorvel preset, honestly", "damaged" },
        { "another root", "<Preset formatVersion=\"1\">" + state + "</Preset>", "root is <Preset>" },
        { "no state", fileAround (""), "no state" },
        { "a state root with another tag", fileAround ("<Other><PARAM id=\"mix\" value=\"50\"/></Other>"), "<Other>" },
        { "two states", fileAround (state + state), "more than one" },
        { "no format version", fileAround (state, "name=\"x\""), "no format version" },
        { "a format version that is no number", fileAround (state, "formatVersion=\"one\""), "no format version" },
        { "format version 0", fileAround (state, "formatVersion=\"0\""), "format version 0" },
        { "a newer format", fileAround (state, "formatVersion=\"2\""), "newer version of Quorvel" },
        { "a far newer format", fileAround (state, "formatVersion=\"99999999999999999999999\""), "newer version" },
        { "Latin-1, not UTF-8", fileAround (state, "formatVersion=\"1\" name=\"Caf\xe9\""), "not UTF-8" },
        { "a zero byte inside", fileAround (state) + std::string (1, '\0') + "x", "binary" },
        { "oversized", fileAround (HostileStates::state ({}, StateTextCheck::kMaxBytes)), "too large" },
    };
    for (const auto& c : cases)
        expectRefused (c.text, c.message, c.label);

    // The text entry point refuses the same way.
    Preset out = kUntouched;
    EXPECT_TRUE (PresetFile::parse (juce::String (fileAround (state, "formatVersion=\"2\"")), out).failed());
    EXPECT_EQ (out.stateXml, kUntouched.stateXml);
}

TEST (PresetFile, HostileStatesInsideAPresetAreRefused)
{
    // Only shapes marked unreadable must fail. Their messages differ, so no wording is asked for
    // and the shape's name serves as the label.
    for (const auto& shape : HostileStates::allShapes())
        if (! shape.readable)
            expectRefused (fileAround (shape.text()), "", shape.name);

    // What the state loader reads, a preset reads too.
    Preset out;
    // This takes the last entry of otherDoors(), so the order of that list matters: its last shape
    // has to be one that parses.
    const auto references = fileAround (HostileStates::otherDoors().back().text());
    EXPECT_TRUE (PresetFile::parse (references.data(), references.size(), out).wasOk());
}

TEST (PresetFile, AByteOrderMarkAndAnyCaseOfTheStateRootAreRead)
{
    // The three leading bytes are the UTF-8 byte order mark, which must be skipped before the XML
    // declaration.
    const auto text = "\xef\xbb\xbf" + fileAround ("<quorvel><PARAM id=\"mix\" value=\"50\"/></quorvel>", "formatVersion=\"1\" name=\"Café\" category=\"Space\"");
    Preset out;
    ASSERT_TRUE (PresetFile::parse (text.data(), text.size(), out).wasOk());
    EXPECT_EQ (out.name, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_EQ (out.category, "Space");
    // The lower-case tag is accepted and also kept as written, not rewritten to the usual
    // spelling.
    EXPECT_TRUE (out.stateXml.contains ("<quorvel>")) << out.stateXml;
}
