/*
 * Turns a preset into XML text and back, and moves its state in and out of JUCE's binary envelope.
 * Both parse overloads end in the byte version, which runs cheap checks on the raw bytes before
 * parseCheckedText builds an XML tree. Refusals come back as a juce::Result whose message is meant
 * for the user. The two envelope functions work on the state text alone and never parse it as XML.
 */
#include "presets/PresetFile.h"

#include "state/StateTextCheck.h"

#include <cstring>

namespace
{
const juce::Identifier rootTag ("QuorvelPreset");
const juce::Identifier formatVersionKey ("formatVersion");
const juce::Identifier nameKey ("name");
const juce::Identifier categoryKey ("category");
const juce::String stateTag ("Quorvel");

// Stored little-endian, the number puts the bytes 56 43 32 21 at the start of the block, which
// read "VC2!".
constexpr juce::uint32 kEnvelopeMagic = 0x21324356;  // "VC2!", as AudioProcessor::copyXmlToBinary writes it
// Four bytes of magic number and four of text length; the text starts right after them.
constexpr size_t kEnvelopeHeaderBytes = 8;

// A version number with more digits than this is surely newer, and not worth converting.
constexpr int kMaxVersionDigits = 6;

// `why` is a lower-case fragment without a full stop, since it lands inside the brackets of the
// sentence.
juce::Result damaged (const juce::String& why)
{
    return juce::Result::fail ("This preset file is damaged or is not a Quorvel preset (" + why + ").");
}

/** The state as the envelope holds it: on one line after the XML declaration. */
juce::String stateText (const juce::XmlElement& state)
{
    return state.toString (juce::XmlElement::TextFormat().singleLine());
}

/** What the file's formatVersion says about it: a failure for a newer or unreadable number. */
juce::Result checkVersion (const juce::String& attribute)
{
    const auto digits = attribute.trim();
    // A missing attribute reads as an empty string, which containsOnly alone would accept. Signs
    // and points fail here too, so "-1" and "1.0" count as no version.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return damaged ("no format version");
    // The length is tested first, so getIntValue sees six digits at most and cannot overflow. "2"
    // is refused by its value, "1234567" by its length, and the message then shows "123456…".
    if (digits.length() > kMaxVersionDigits || digits.getIntValue() > PresetFile::kFormatVersion)
        return juce::Result::fail ("This preset was saved by a newer version of Quorvel (preset format "
                                   + (digits.length() > kMaxVersionDigits ? digits.substring (0, kMaxVersionDigits) + "…" : digits)
                                   + "); this version reads format " + juce::String (PresetFile::kFormatVersion)
                                   + ". Update Quorvel to load it.");
    if (digits.getIntValue() < 1)
        return damaged ("format version " + digits);
    return juce::Result::ok();
}

/** Parses text that the state loader's limits let through. */
juce::Result parseCheckedText (const juce::String& text, Preset& out)
{
    const auto document = juce::parseXML (text);
    if (document == nullptr)
        return damaged ("it is not XML");
    if (document->getTagName() != rootTag.toString())
        return damaged ("its root is <" + document->getTagName() + ">, not <" + rootTag.toString() + ">");

    if (const auto version = checkVersion (document->getStringAttribute (formatVersionKey)); version.failed())
        return version;

    const auto* state = document->getFirstChildElement();
    if (state == nullptr)
        return damaged ("it holds no state");
    // Session::readState takes the root's name in any case; so does a preset.
    if (! state->getTagName().equalsIgnoreCase (stateTag))
        return damaged ("its state is <" + state->getTagName() + ">, not <" + stateTag + ">");
    if (state->getNextElement() != nullptr)
        return damaged ("it holds more than one state");

    // The only write to `out`, after the last check, so a refused file leaves the caller's preset
    // alone. A missing name or category becomes an empty string.
    out = { document->getStringAttribute (nameKey), document->getStringAttribute (categoryKey), stateText (*state) };
    return juce::Result::ok();
}

juce::Result tooLarge (size_t bytes)
{
    return juce::Result::fail ("This preset file is too large to be a Quorvel preset ("
                               + juce::File::descriptionOfSizeInBytes ((juce::int64) bytes) + "; at most "
                               + juce::File::descriptionOfSizeInBytes ((juce::int64) StateTextCheck::kMaxBytes) + ").");
}
} // namespace

namespace PresetFile
{
juce::String toText (const Preset& preset)
{
    juce::XmlElement document (rootTag);
    document.setAttribute (formatVersionKey, kFormatVersion);
    document.setAttribute (nameKey, preset.name);
    document.setAttribute (categoryKey, preset.category);
    // The document takes ownership of the released element. State text that does not parse adds no
    // child, and parse refuses such a document because it holds no state.
    if (auto state = juce::parseXML (preset.stateXml))
        document.addChildElement (state.release());
    return document.toString();
}

// The order of the checks matters. Size comes first, so that nothing scans an oversized block. The
// byte-order mark goes before the test for emptiness, so a file of just those three bytes counts
// as empty. Zero bytes are looked for before the UTF-8 test, because isValidString stops at the
// first zero and would not look at what follows.
juce::Result parse (const void* data, size_t sizeInBytes, Preset& out)
{
    if (sizeInBytes > StateTextCheck::kMaxBytes)
        return tooLarge (sizeInBytes);

    auto* text = static_cast<const char*> (data);
    if (sizeInBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
        text += 3, sizeInBytes -= 3;

    if (sizeInBytes == 0)
        return damaged ("it is empty");
    if (std::memchr (text, 0, sizeInBytes) != nullptr)
        return damaged ("it holds binary data");
    if (! juce::CharPointer_UTF8::isValidString (text, (int) sizeInBytes))
        return damaged ("it is not UTF-8 text");
    if (! StateTextCheck::isReadableText (text, sizeInBytes))
        return damaged ("it is broken or beyond the limits of a saved state");

    return parseCheckedText (juce::String::fromUTF8 (text, (int) sizeInBytes), out);
}

juce::Result parse (const juce::String& text, Preset& out)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > StateTextCheck::kMaxBytes)
        return tooLarge (bytes);
    return parse (text.toRawUTF8(), bytes, out);
}

// A state of 100 bytes gives a block of 109: 8 of header, 100 of text and the closing zero, which
// the length field does not count. The stream has its own scope because its destructor trims the
// block to the bytes written.
juce::MemoryBlock toStateBlock (const Preset& preset)
{
    juce::MemoryBlock block;
    if (preset.stateXml.isEmpty())
        return block;

    // As copyXmlToBinary lays it out: the magic number, the text's length, the text and a zero.
    const auto bytes = preset.stateXml.getNumBytesAsUTF8();
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) kEnvelopeMagic);
        out.writeInt ((int) bytes);
        out.write (preset.stateXml.toRawUTF8(), bytes);
        out.writeByte (0);
    }
    return block;
}

Preset fromStateBlock (const juce::MemoryBlock& block, const juce::String& name, const juce::String& category)
{
    Preset preset { name, category, {} };
    const auto size = block.getSize();
    if (size <= kEnvelopeHeaderBytes || juce::ByteOrder::littleEndianInt (block.getData()) != kEnvelopeMagic)
        return preset;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4));
    const auto* text = static_cast<const char*> (block.getData()) + kEnvelopeHeaderBytes;
    // The stored length is not relied on alone. In a block of 109 bytes that claims 5000, jmin
    // allows the 101 bytes after the header, and strnlen then stops at the closing zero, giving
    // 100.
    const auto available = juce::jmin (size - kEnvelopeHeaderBytes, length);
    const auto bytes = ::strnlen (text, available);
    if (juce::CharPointer_UTF8::isValidString (text, (int) bytes))
        preset.stateXml = juce::String::fromUTF8 (text, (int) bytes);
    return preset;
}
} // namespace PresetFile
