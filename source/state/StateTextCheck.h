#pragma once

#include <cstddef>

/** Which saved-state blocks may reach JUCE's XML parser. The parser recurses once per nested
    element, walks an element's attribute list once per attribute, expands entities from a
    document type definition without bound and re-reads an unknown entity's name as markup, so a
    hostile state can exhaust the stack, the time or the memory of the host. A block is checked
    in one pass over its text, without allocating, before anything parses it. */
namespace StateTextCheck
{
/** The longest XML text a state may hold, in bytes as its envelope gives the length. Quorvel's
    own states are 6 to 9 KB. */
constexpr size_t kMaxBytes = 256 * 1024;

/** The deepest nesting of elements: Quorvel writes two levels (the root and its PARAMs). */
constexpr int kMaxDepth = 32;

/** The most elements in a state: Quorvel writes the root and 95 PARAMs, older versions two more.
    The parameter tree looks each parameter up among all of them when a state is applied. */
constexpr int kMaxElements = 2048;

/** The most attributes on one element: Quorvel writes four on the root and two on a PARAM. */
constexpr int kMaxAttributesPerElement = 64;

/** The most attributes in a state. Every new attribute name goes into JUCE's global pool of
    names, whose cost grows with its size. */
constexpr int kMaxAttributes = 4096;

/** False for a block whose text the parser must not see: broken or overlong UTF-8, "<?"
    anywhere but the declaration at the start, a document type definition, an entity other than
    the five predefined ones and character references, or more than any of the limits above. A block that AudioProcessor::getXmlFromBinary refuses by itself
    (too short, another magic number, no length) passes: nothing will parse it. Looks at the
    same bytes as getXmlFromBinary, up to the first zero, and only up to the end of the root
    element, as the parser does. */
bool isReadable (const void* data, int sizeInBytes);

/** The same rules for XML text that comes without the envelope (a preset file): false for text
    longer than kMaxBytes, and for text up to its first zero that isReadable would refuse. */
bool isReadableText (const char* text, size_t sizeInBytes);
} // namespace StateTextCheck
