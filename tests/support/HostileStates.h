#pragma once

// Saved states built to hurt a loader: nested too deep, too many elements or attributes, too
// large, and the texts that reach JUCE's parser by other doors (entities, a document type
// definition, overlong UTF-8). Each comes just inside and just beyond the loader's limits, and at
// the sizes an attacker would use. Shared by the tests, the load benchmark and the fuzzer's seeds.

#include "state/StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace HostileStates
{
/** The envelope that AudioProcessor::copyXmlToBinary writes, around XML text as it is. */
inline juce::MemoryBlock envelope (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.c_str(), text.size() + 1);
    return out.getMemoryBlock();
}

/** Every readable shape sets "mix" to this value, so a test can tell that it loaded. */
constexpr float kLoadedMix = 50.0f;
inline const std::string kRoot = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Quorvel><PARAM id=\"mix\" value=\"50\"/>";
inline const std::string kRootEnd = "</Quorvel>";
constexpr int kRootElements = 2, kRootAttributes = 2;  // the root and its PARAM

/** kRoot, then `inside`, then blanks up to exactly `bytes` bytes if given, then kRootEnd. */
inline std::string state (const std::string& inside, size_t bytes = 0)
{
    auto text = kRoot + inside;
    if (text.size() + kRootEnd.size() < bytes)
        text.append (bytes - text.size() - kRootEnd.size(), ' ');
    return text + kRootEnd;
}

inline std::string repeat (const std::string& part, size_t count)
{
    std::string text;
    text.reserve (part.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += part;
    return text;
}

/** Elements nested so that the deepest lies at `levels`, the root being the first. */
inline std::string deep (int levels)
{
    return state (repeat ("<a>", (size_t) levels - 1) + repeat ("</a>", (size_t) levels - 1));
}

/** A root with `count` attributes, all of one name unless `distinctNames`. */
inline std::string wide (int count, bool distinctNames = false)
{
    std::string text = "<Quorvel";
    for (int i = 0; i < count; ++i)
        text += " a" + (distinctNames ? std::to_string (i) : std::string()) + "=\"1\"";
    return text + "><PARAM id=\"mix\" value=\"50\"/>" + kRootEnd;
}

/** `count` elements in all. */
inline std::string manyElements (int count)
{
    return state (repeat ("<PARAM id=\"old\" value=\"1\"/>", (size_t) (count - kRootElements)));
}

/** `count` attributes in all, every name new, as many to an element as allowed. */
inline std::string manyAttributes (int count)
{
    std::string inside;
    for (int name = kRootAttributes; name < count;)
    {
        inside += "<b";
        for (int i = 0; i < StateTextCheck::kMaxAttributesPerElement && name < count; ++i)
            inside += " n" + std::to_string (name++) + "=''";
        inside += "/>";
    }
    return state (inside);
}

/** The most work the limits let through: every limit reached at once, each element in chains at
    the deepest level, every attribute name new, the rest of the size in blanks. */
inline std::string busiest()
{
    using namespace StateTextCheck;
    const int chainLength = kMaxDepth - 1;
    const int chains = (kMaxElements - kRootElements) / chainLength;
    const int attributesPerElement = (kMaxAttributes - kRootAttributes) / (chains * chainLength);

    std::string inside;
    int name = 0;
    for (int c = 0; c < chains; ++c)
    {
        for (int level = 0; level < chainLength; ++level)
        {
            inside += "<e";
            for (int i = 0; i < attributesPerElement; ++i)
                inside += " n" + std::to_string (name++) + "='1'";
            inside += ">";
        }
        inside += repeat ("</e>", (size_t) chainLength);
    }
    return state (inside, kMaxBytes);
}

struct Shape
{
    std::string name;
    std::function<std::string()> text;  // made on demand: some are tens of megabytes
    bool readable;                      // within every limit, and a document that sets mix to kLoadedMix
};

/** Just inside and just beyond each limit, and far beyond it at the sizes of real attacks. */
inline std::vector<Shape> limitShapes (bool withHugeOnes = true)
{
    using namespace StateTextCheck;
    std::vector<Shape> shapes {
        { "deep, at the limit", [] { return deep (kMaxDepth); }, true },
        { "deep, one level over", [] { return deep (kMaxDepth + 1); }, false },
        { "wide, at the limit", [] { return wide (kMaxAttributesPerElement); }, true },
        { "wide, one attribute over", [] { return wide (kMaxAttributesPerElement + 1); }, false },
        { "many elements, at the limit", [] { return manyElements (kMaxElements); }, true },
        { "many elements, one over", [] { return manyElements (kMaxElements + 1); }, false },
        { "many attribute names, at the limit", [] { return manyAttributes (kMaxAttributes); }, true },
        { "many attribute names, one over", [] { return manyAttributes (kMaxAttributes + 1); }, false },
        { "large, at the limit", [] { return state ({}, kMaxBytes); }, true },
        { "large, one byte over", [] { return state ({}, kMaxBytes + 1); }, false },
        { "depth, elements, attribute names and size at their limits", busiest, true },
        { "deep, 30000 levels within the size", [] { return deep (30000); }, false },
        { "wide, 30000 attributes within the size", [] { return wide (30000); }, false },
    };
    if (withHugeOnes)
    {
        shapes.push_back ({ "deep, 200000 levels", [] { return deep (200000); }, false });
        shapes.push_back ({ "wide, 300000 attributes", [] { return wide (300000, true); }, false });
        shapes.push_back ({ "large, 1000000 PARAMs", [] { return manyElements (1000000); }, false });
        shapes.push_back ({ "large, 64 MB", [] { return state ({}, 64u << 20); }, false });
        shapes.push_back ({ "a small state, then a zero and 64 MB", [] { return state ({}) + '\0' + std::string (64u << 20, 'x'); }, false });
    }
    return shapes;
}

/** Texts that reach the parser's other faults: entity expansion, markup in entity names,
    overlong UTF-8. Only the last is a state Quorvel reads. */
inline std::vector<Shape> otherDoors()
{
    auto laughs = []
    {
        std::string text = "<!DOCTYPE Quorvel [<!ENTITY a0 \"ha\">";
        for (int i = 1; i < 30; ++i)
            text += "<!ENTITY a" + std::to_string (i) + " \"&a" + std::to_string (i - 1) + ";&a" + std::to_string (i - 1) + ";\">";
        return text + "]><Quorvel><PARAM id=\"mix\" value=\"50\"/>&a29;</Quorvel>";
    };

    return {
        { "an entity of itself in a document type definition",
          [] { return std::string ("<!DOCTYPE Quorvel [<!ENTITY a \"&a;\">]><Quorvel x=\"&a;\"><PARAM id=\"mix\" value=\"50\"/></Quorvel>"); }, false },
        { "entities doubling 30 times", laughs, false },
        { "nesting in an unknown entity's name", [] { return state ("&" + repeat ("<b>", 30000) + ";"); }, false },
        { "nesting in overlong UTF-8", [] { return state (repeat ("\xe0\x80\xbc" "b>", 30000)); }, false },  // '<' in three bytes
        { "character references and predefined entities",
          [] { return state ("<PARAM id=\"&#x6F;ld\" value=\"&amp;&lt;&GT;&quot;&apos;&#49;\"/>text &amp; <![CDATA[<x>]]><!-- <y> -->"); }, true },
    };
}

/** Both lists, as the tests and the benchmark take them. */
inline std::vector<Shape> allShapes()
{
    auto shapes = limitShapes();
    for (auto& shape : otherDoors())
        shapes.push_back (std::move (shape));
    return shapes;
}
} // namespace HostileStates
