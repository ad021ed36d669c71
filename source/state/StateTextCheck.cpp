#include "state/StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace
{
constexpr juce::uint32 kEnvelopeMagic = 0x21324356;  // "VC2!", as AudioProcessor::copyXmlToBinary writes it
constexpr int kEnvelopeHeaderBytes = 8;

/** UTF-8 in its shortest form only: the parser works on the decoded characters, so an overlong
    form of '<' or '"' would be markup that a check of the bytes does not see. The parser trusts
    its text to be UTF-8, and a broken multi-byte sequence lets it step past the end of the text. */
bool isShortestFormUtf8 (std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    const size_t length = text.size();
    for (size_t i = 0; i < length;)
    {
        const auto lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned char lowest = 0x80, highest = 0xbf;  // the byte after the lead
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, lowest = lead == 0xe0 ? 0xa0 : 0x80;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, lowest = lead == 0xf0 ? 0x90 : 0x80, highest = lead == 0xf4 ? 0x8f : 0xbf;
        else
            return false;

        if (length - i <= extra || s[i + 1] < lowest || s[i + 1] > highest)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

/** "<?" anywhere but the declaration at the start: after a stray "/" inside an element, the
    parser loops forever on it. */
bool holdsStrayInstruction (std::string_view text)
{
    const auto instruction = text.find ("<?");
    const auto declaration = instruction == text.find_first_not_of (" \t\r\n") ? instruction : std::string_view::npos;
    const auto stray = declaration == std::string_view::npos ? instruction : text.find ("<?", declaration + 2);
    return stray != std::string_view::npos;
}

/** Follows the markup of a document as JUCE's XmlDocument reads it, counting the nesting, the
    elements and the attributes, up to the end of the root element. Where the parser would fail
    anyway, the scanner may refuse; where the parser's reading depends on the locale (characters
    beyond ASCII between the parts of a tag), it refuses. */
class MarkupScanner
{
public:
    explicit MarkupScanner (std::string_view textToScan) : text (textToScan) {}

    bool isWithinLimits()
    {
        if (! skipBlanksAndComments())
            return false;
        if (startsWith ("<!") || at (0) != '<')
            return false;  // a document type definition, or no element: nothing Quorvel reads
        if (! readElement())
            return false;
        return depth == 0 || atEnd() || readContent();
    }

private:
    std::string_view text;
    size_t pos = 0;
    int depth = 0, elements = 0, attributes = 0;

    bool atEnd() const { return pos >= text.size(); }
    char at (size_t ahead) const { return pos + ahead < text.size() ? text[pos + ahead] : 0; }
    bool startsWith (std::string_view word) const { return text.substr (pos, word.size()) == word; }

    static bool isBlank (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    // Characters whose reading as blank or name depends on the locale.
    static bool isUncertain (char c) { return (unsigned char) c >= 0x80 || ((unsigned char) c < 0x20 && ! isBlank (c)); }

    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool skipPast (std::string_view terminator)
    {
        const auto found = text.find (terminator, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    enum class Section { absent, skipped, unclosed };

    /** Moves past a comment or a processing instruction that starts here, or a CDATA section
        where `withCdata`: text that the parser does not read as markup. */
    Section skipSection (bool withCdata)
    {
        static constexpr std::pair<std::string_view, std::string_view> sections[] {
            { "<!--", "-->" }, { "<?", "?>" }, { "<![CDATA[", "]]>" }
        };
        for (size_t i = 0; i < (withCdata ? 3u : 2u); ++i)
            if (startsWith (sections[i].first))
            {
                pos += sections[i].first.size();
                return skipPast (sections[i].second) ? Section::skipped : Section::unclosed;
            }
        return Section::absent;
    }

    /** What the parser skips between the parts of a tag and before the root: blanks, comments
        and processing instructions. False where it cannot tell or the comment never ends. */
    bool skipBlanksAndComments()
    {
        for (;;)
        {
            while (! atEnd() && isBlank (at (0)))
                ++pos;
            if (atEnd())
                return true;
            if (isUncertain (at (0)))
                return false;
            const auto section = skipSection (false);
            if (section != Section::skipped)
                return section == Section::absent;
        }
    }

    void skipName()
    {
        while (isNameChar (at (0)))
            ++pos;
    }

    static bool startsWithIgnoringCase (std::string_view s, std::string_view word)
    {
        if (s.size() < word.size())
            return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) s[i]) != (juce::juce_wchar) word[i])
                return false;
        return true;
    }

    /** An entity reference as the parser reads it without a document type definition: one of the
        five predefined names, or a character code. Anything else the parser reads up to the next
        ';' wherever that is, and in text re-reads as markup. */
    bool skipReference()
    {
        ++pos;  // the '&'
        const auto rest = text.substr (pos);
        for (std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWithIgnoringCase (rest, name))
            {
                pos += name.size();
                return true;
            }

        if (at (0) != '#')
            return false;
        ++pos;
        const bool hex = at (0) == 'x' || at (0) == 'X';
        if (hex)
            ++pos;
        else if (! juce::CharacterFunctions::isDigit (at (0)))
            return false;

        const size_t maxDigits = hex ? 8 : 12;
        size_t digits = 0;
        while (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) at (0)) >= 0
                   : juce::CharacterFunctions::isDigit (at (0)))
        {
            if (++digits > maxDigits)
                return false;
            ++pos;
        }
        if (at (0) != ';')
            return false;
        ++pos;
        return true;
    }

    bool skipQuoted (char quote)
    {
        ++pos;
        for (;;)
        {
            const char c = at (0);
            if (atEnd())
                return false;  // the parser fails on an unclosed value
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }
    }

    /** From a '<' that opens an element: its name and attributes, up to the end of its tag. The
        element is then open (after '>') or closed again ("/>", or an attribute without a quoted
        value, where the parser ends the element). */
    bool readElement()
    {
        ++pos;
        if (! isNameChar (at (0)) && ! skipBlanksAndComments())
            return false;
        if (! isNameChar (at (0)))
            return false;
        skipName();

        if (++depth > StateTextCheck::kMaxDepth || ++elements > StateTextCheck::kMaxElements)
            return false;

        int ownAttributes = 0;
        for (;;)
        {
            if (! skipBlanksAndComments())
                return false;
            if (atEnd())
                return true;  // the parser keeps what it read

            const char c = at (0);
            if (c == '/' && at (1) == '>')
            {
                pos += 2;
                --depth;
                return true;
            }
            if (c == '>')
            {
                ++pos;
                return true;
            }
            if (! isNameChar (c))
                return false;

            skipName();
            if (! skipBlanksAndComments() || at (0) != '=')
                return false;
            ++pos;
            if (! skipBlanksAndComments())
                return false;

            const char quote = at (0);
            if (quote != '"' && quote != '\'')
            {
                --depth;
                return true;
            }
            if (++ownAttributes > StateTextCheck::kMaxAttributesPerElement || ++attributes > StateTextCheck::kMaxAttributes)
                return false;
            if (! skipQuoted (quote))
                return false;
        }
    }

    /** The inside of open elements, until the root closes or the text ends. */
    bool readContent()
    {
        while (! atEnd())
        {
            const char c = at (0);
            if (c == '&')
            {
                if (! skipReference())
                    return false;
                continue;
            }
            if (c != '<')
            {
                ++pos;
                continue;
            }

            const auto section = skipSection (true);
            if (section == Section::unclosed)
                return false;
            if (section == Section::skipped)
                continue;

            if (startsWith ("</"))
            {
                // The parser ends the element at the next '>', whatever lies between; without
                // one, every open element ends here.
                if (! skipPast (">"))
                    return true;
                if (--depth == 0)
                    return true;
            }
            else if (startsWith ("<!"))
            {
                return false;
            }
            else
            {
                if (! readElement())
                    return false;
                if (depth == 0)
                    return true;
            }
        }
        return true;
    }
};
} // namespace

namespace StateTextCheck
{
bool isReadable (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= kEnvelopeHeaderBytes || juce::ByteOrder::littleEndianInt (data) != kEnvelopeMagic)
        return true;
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return true;

    // getXmlFromBinary copies all of these bytes before the parser stops at the first zero.
    const auto available = (size_t) juce::jmin (sizeInBytes - kEnvelopeHeaderBytes, length);
    return isReadableText (static_cast<const char*> (data) + kEnvelopeHeaderBytes, available);
}

bool isReadableText (const char* start, size_t sizeInBytes)
{
    if (sizeInBytes > kMaxBytes)
        return false;

    const std::string_view text (start, ::strnlen (start, sizeInBytes));
    return isShortestFormUtf8 (text) && ! holdsStrayInstruction (text) && MarkupScanner (text).isWithinLimits();
}
} // namespace StateTextCheck
