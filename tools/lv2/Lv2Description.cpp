/*
 * Mends generated Turtle text by holding it against what the processor's own parameters and
 * programs would give. rewriteDsp walks the text with a LineReader, copies what lies outside the
 * parameter blocks and hands each block whose subject names a known parameter to rewriteParameter.
 * The reader keeps the first mismatch in its error field, and that field, not a return value, ends
 * the walk. rewriteManifest works on blocks split at empty lines instead. Both return either text
 * or an error, so output gathered before a failure is dropped.
 */
#include "Lv2Description.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <map>
#include <set>
#include <sstream>

namespace lv2description
{
namespace
{
// JUCE's helper writes scale points only for discrete parameters with fewer steps than this.
constexpr int kHelperStepLimit = 1000;

// The classic locale keeps the decimal point a full stop whatever the global locale is. Nine
// significant digits let a float read back as the same value: 0.1f is written as 0.100000001.
juce::String numberText (double value)
{
    std::ostringstream os;
    os.imbue (std::locale::classic());
    os << std::setprecision (9) << value;
    return os.str();
}

// The character check comes first because getDoubleValue would read a leading number and ignore
// what follows, or give 0 for a word. The tolerance is relative above 1 and absolute below: 2000
// may be off by 0.02, 0.5 by 0.00001.
bool sameNumber (const juce::String& text, double expected)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;
    return std::abs (trimmed.getDoubleValue() - expected) <= 1.0e-5 * std::max (1.0, std::abs (expected));
}

/** Reads the generated lines in order, refusing any line that is not the one expected. */
class LineReader
{
public:
    explicit LineReader (const juce::String& text)
    {
        lines.addLines (text);
    }

    // peek() does no bounds check, so atEnd() must be false before it is called. next() gives an
    // empty string at the end, which makes a text that is cut short fail its expectation.
    bool atEnd() const { return index >= lines.size(); }
    const juce::String& peek() const { return lines.getReference (index); }
    juce::String next() { return atEnd() ? juce::String() : lines[index++]; }
    int lineNumber() const { return index; }

    /** The next line if it is `expected`; otherwise records the failure. */
    bool expect (const juce::String& expected)
    {
        const auto line = next();
        if (line == expected)
            return true;
        fail ("expected \"" + expected + "\"", line);
        return false;
    }

    /** The number in the next line, when the line is prefix + number + suffix. */
    bool expectNumber (const juce::String& prefix, const juce::String& suffix, double expected, juce::String& number)
    {
        const auto line = next();
        if (line.startsWith (prefix) && line.endsWith (suffix))
        {
            // The number is handed back as the text that was read, so a value that passes the
            // check is copied digit for digit rather than formatted again.
            number = line.substring (prefix.length(), line.length() - suffix.length());
            if (sameNumber (number, expected))
                return true;
        }
        fail ("expected \"" + prefix + numberText (expected) + suffix + "\"", line);
        return false;
    }

    void fail (const juce::String& what, const juce::String& found)
    {
        // Only the first failure is kept, since later ones may just follow from it. The line has
        // already been taken, so index is its number counted from one.
        if (error.isEmpty())
            error = "line " + juce::String (index) + ": " + what + ", found \"" + found + "\"";
    }

    juce::StringArray lines;
    int index = 0;
    juce::String error;
};

/** One parameter's block, from its subject line to its closing " .", rewritten into `out`. */
bool rewriteParameter (LineReader& in, juce::StringArray& out, const juce::RangedAudioParameter& param)
{
    const auto& range = param.getNormalisableRange();
    const auto steps = param.getNumSteps();
    // At least two steps are needed for scale points, which also keeps the division by steps - 1
    // below from dividing by zero.
    const bool enumerated = param.isDiscrete() && 2 <= steps && steps < kHelperStepLimit;
    juce::String number;

    out.add (in.next());  // plug:<id>, matched by the caller
    if (! in.expect ("\ta lv2:Parameter ;") || ! in.expect ("\trdfs:label \"" + param.getName (1024) + "\" ;"))
        return false;
    out.add ("\ta lv2:Parameter ;");
    out.add ("\trdfs:label \"" + param.getName (1024) + "\" ;");
    // The group line is optional and is copied without a check; the lines around it must match.
    if (! in.atEnd() && in.peek().startsWith ("\tpg:group plug:"))
        out.add (in.next());
    if (! in.expect ("\trdfs:range atom:Float ;"))
        return false;
    out.add ("\trdfs:range atom:Float ;");
    // This line has no counterpart in the input, so nothing is read for it.
    if (const auto unit = unitForLabel (param.getLabel()); unit.isNotEmpty())
        out.add ("\tunits:unit units:" + unit + " ;");

    if (! in.expectNumber ("\tlv2:default ", " ;", range.convertFrom0to1 (param.getDefaultValue()), number))
        return false;
    out.add ("\tlv2:default " + number + " ;");
    if (! in.expectNumber ("\tlv2:minimum ", " ;", range.start, number))
        return false;
    out.add ("\tlv2:minimum " + number + " ;");
    // The maximum is the last line of a plain parameter and closes it with a full stop. An
    // enumerated one goes on to its properties, so there the line ends in a tab and a semicolon.
    if (! in.expectNumber ("\tlv2:maximum ", enumerated ? "\t ;" : " .", range.end, number))
        return false;
    out.add ("\tlv2:maximum " + number + (enumerated ? "\t ;" : " ."));
    if (! enumerated)
        return true;

    const juce::String properties = "\tlv2:portProperty lv2:enumeration " + juce::String (param.isBoolean() ? ", lv2:toggled " : "") + ";";
    if (! in.expect (properties) || ! in.expect ("\tlv2:scalePoint ["))
        return false;
    out.add (properties);
    out.add ("\tlv2:scalePoint [");

    // The helper's value for point i is i / (steps - 1), the normalised value; a host sends
    // and reads plain values, so the point goes where that normalised value lies on the range.
    for (int i = 0; i < steps; ++i)
    {
        // With 7 steps on a linear range of 0 to 6, point 3 is read as 3 / 6 = 0.5 and written as
        // 3. The label is asked for with the normalised value, the form getText takes.
        const float normalised = (float) i / (float) (steps - 1);
        const auto label = "\t\trdfs:label \"" + param.getText (normalised, 1024) + "\" ;";
        const auto close = i + 1 < steps ? "\t], [" : "\t] .";
        if (! in.expect (label) || ! in.expectNumber ("\t\trdf:value ", " ;", normalised, number) || ! in.expect (close))
            return false;
        out.add (label);
        out.add ("\t\trdf:value " + numberText (range.convertFrom0to1 (normalised)) + " ;");
        out.add (close);
    }
    return true;
}

juce::String joinLines (const juce::StringArray& lines)
{
    return lines.joinIntoString ("\n") + "\n";
}
} // namespace

// The match is exact and case-sensitive. A label outside this table gives an empty string, and
// rewriteParameter then writes no unit line.
juce::String unitForLabel (const juce::String& label)
{
    static const std::pair<const char*, const char*> units[] { { "ms", "ms" }, { "%", "pc" }, { "dB", "db" }, { "Hz", "hz" } };
    for (const auto& [text, unit] : units)
        if (label == text)
            return unit;
    return {};
}

Result rewriteDsp (const juce::String& generated, juce::AudioProcessor& processor)
{
    // The keys carry the plug: prefix so that a whole subject line can be looked up as it stands.
    std::map<juce::String, const juce::RangedAudioParameter*> bySubject;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p))
            bySubject["plug:" + ranged->getParameterID()] = ranged;

    LineReader in (generated);
    juce::StringArray out;
    std::set<juce::String> seen;
    while (! in.atEnd() && in.error.isEmpty())
    {
        const auto& line = in.peek();
        const auto found = bySubject.find (line);
        if (found != bySubject.end())
        {
            if (! seen.insert (line).second)
                return { {}, line + " is described twice" };
            rewriteParameter (in, out, *found->second);
        }
        else if (line == "\ta lv2:Parameter ;")
        {
            // A parameter's type line gets here only when its subject was not found in the map.
            // That subject was then copied as an ordinary line, so the last line of the output
            // names it.
            return { {}, "line " + juce::String (in.lineNumber() + 1) + ": a parameter the processor does not have: " + out[out.size() - 1] };
        }
        else
        {
            out.add (in.next());
        }
    }

    if (in.error.isNotEmpty())
        return { {}, in.error };
    // The walk catches unknown and repeated parameters; this catches those that the text leaves
    // out.
    if (seen.size() != bySubject.size())
        return { {}, "described " + juce::String ((int) seen.size()) + " of the processor's " + juce::String ((int) bySubject.size()) + " parameters" };
    return { joinLines (out), {} };
}

Result rewriteManifest (const juce::String& generated, juce::AudioProcessor& processor)
{
    const juce::String plugin (JucePlugin_LV2URI);
    juce::StringArray blocks;  // separated by empty lines
    for (auto rest = generated.trimEnd(); rest.isNotEmpty();)
    {
        const auto end = rest.indexOf ("\n\n");
        blocks.add (end < 0 ? rest : rest.substring (0, end));
        rest = end < 0 ? juce::String() : rest.substring (end + 2);
        // Extra line breaks are skipped so that a wider gap makes no empty block: A, three line
        // breaks and B give just A and B.
        while (rest.startsWithChar ('\n'))
            rest = rest.substring (1);
    }

    juce::StringArray kept;
    int presets = 0;
    for (const auto& block : blocks)
    {
        if (! block.contains ("\ta pset:Preset ;"))
        {
            kept.add (block);
            continue;
        }

        // Presets are matched to programs by order. Programs count from 0 and preset URIs from 1,
        // so program 0 must be preset1.
        const int program = presets++;
        const auto name = processor.getProgramName (program);
        const auto expected = "<" + plugin + ":preset" + juce::String (program + 1) + ">\n"
                              "\ta pset:Preset ;\n"
                              "\tlv2:appliesTo <" + plugin + "> ;\n"
                              "\trdfs:label \"" + name + "\" ;\n"
                              "\tstate:state [ <" + plugin + ":Program> \"" + juce::String (program) + "\"^^xsd:int ; ] .";
        if (block != expected)
            return { {}, "preset " + juce::String (program + 1) + " is not in the expected form:\n" + block };
        // A preset without a name is dropped only after it was checked and counted, so the
        // numbering of later presets and the total below still hold.
        if (name.isNotEmpty())
            kept.add (block);
    }

    if (presets != processor.getNumPrograms())
        return { {}, juce::String (presets) + " presets for the processor's " + juce::String (processor.getNumPrograms()) + " programs" };
    if (! generated.contains ("<" + plugin + ">\n\ta lv2:Plugin ;"))
        return { {}, "no plug-in " + plugin + " in the manifest" };
    return { kept.joinIntoString ("\n\n") + "\n", {} };
}
} // namespace lv2description
