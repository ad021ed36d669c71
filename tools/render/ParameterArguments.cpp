/*
 * Matches a text such as ID=VALUE against a processor's parameter list, and writes the help lines
 * for that list. resolve() finds the parameter, then passes the value to a choice, switch or
 * plain-number path, which ends in an assignment or an error text. It changes nothing in the
 * processor; apply() does that later, so a caller can check a whole command line before setting a
 * value. An Assignment points at a parameter the processor owns, so the processor must outlive it.
 * An error comes with a null parameter: test error before calling apply().
 */
#include "ParameterArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Parameters without a range have no plain value to convert, so the cast drops them here and they
// can be neither set nor listed.
juce::Array<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    juce::Array<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.add (ranged);
    return result;
}

// An exact identifier returns at once, even when another differs from it only in case. A match
// that ignores case counts only when it is the sole one: with "Mix" and "MIX" in the list, "mix"
// finds nothing.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    juce::RangedAudioParameter* caseInsensitiveMatch = nullptr;
    int caseInsensitiveMatches = 0;
    for (auto* p : rangedParameters (processor))
    {
        if (p->getParameterID() == id)
            return p;
        if (p->getParameterID().equalsIgnoreCase (id))
        {
            caseInsensitiveMatch = p;
            ++caseInsensitiveMatches;
        }
    }
    return caseInsensitiveMatches == 1 ? caseInsensitiveMatch : nullptr;
}


/** A number as short as it can be written: 375, 0.1, 12800. */
juce::String plainNumber (double value)
{
    auto text = juce::String (value, 4);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative such as -0.00001 prints as -0.0000 and is trimmed to -0, which would look
    // odd in a message.
    return text == "-0" ? juce::String ("0") : text;
}

// getDefaultValue() is normalised to 0..1, while users read and type plain units.
float plainDefault (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getDefaultValue());
}

juce::String quotedChoices (const juce::AudioParameterChoice& choice)
{
    juce::StringArray parts;
    for (int i = 0; i < choice.choices.size(); ++i)
        parts.add (juce::String (i) + " \"" + choice.choices[i] + "\"");
    return parts.joinIntoString (", ");
}

// Out-of-range input is not an error: 150 in a range of 0 to 100 gives the value 100 and a warning
// naming both. The comparison is made in double, before narrowing to float, so rounding to float
// cannot cause a warning.
ParameterArguments::Resolution clamped (juce::RangedAudioParameter& p, const juce::String& id, double value)
{
    ParameterArguments::Resolution r;
    const auto& range = p.getNormalisableRange();
    const double low = range.start, high = range.end;
    const double limited = juce::jlimit (low, high, value);
    if (limited != value)
        r.warning = id + "=" + plainNumber (value) + " is outside " + plainNumber (low) + " to " + plainNumber (high)
                    + "; using " + plainNumber (limited);
    r.assignment = { &p, (float) limited };
    return r;
}

ParameterArguments::Resolution resolveChoice (juce::AudioParameterChoice& choice, const juce::String& id, const juce::String& text)
{
    // The number test comes first, so a text that reads as a number is taken as an index even if a
    // choice bears that text.
    double index = 0.0;
    if (ParameterArguments::parseNumber (text, index))
    {
        // 1.5 lies between two choices and is refused, whereas a whole number past either end is
        // clamped: -1 becomes 0 with a warning.
        if (index != std::floor (index))
            return { {}, id + " takes a choice index (a whole number) or one of: " + quotedChoices (choice), {} };
        return clamped (choice, id, index);
    }

    for (int i = 0; i < choice.choices.size(); ++i)
        if (choice.choices[i].equalsIgnoreCase (text.trim().unquoted()))
            return { { &choice, (float) i }, {}, {} };

    return { {}, "\"" + text + "\" is not a choice of " + id + "; choose one of: " + quotedChoices (choice), {} };
}

ParameterArguments::Resolution resolveSwitch (juce::AudioParameterBool& sw, const juce::String& id, const juce::String& text)
{
    const auto word = text.trim().toLowerCase();
    if (word == "on" || word == "true" || word == "yes")
        return { { &sw, 1.0f }, {}, {} };
    if (word == "off" || word == "false" || word == "no")
        return { { &sw, 0.0f }, {}, {} };

    double value = 0.0;
    if (! ParameterArguments::parseNumber (text, value))
        return { {}, id + " is a switch: give on, off, 1 or 0 (not \"" + text + "\")", {} };
    // Numbers outside 0 to 1 are clamped with a warning, so 5 means on.
    return clamped (sw, id, value);
}
} // namespace

ParameterArguments::Resolution ParameterArguments::resolve (juce::AudioProcessor& processor, const juce::String& idEqualsValue)
{
    if (! idEqualsValue.containsChar ('='))
        return { {}, "--set needs ID=VALUE, got \"" + idEqualsValue + "\"", {} };

    // Splitting at the first = leaves any later one in the value.
    const auto id = idEqualsValue.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = idEqualsValue.fromFirstOccurrenceOf ("=", false, false).trim();

    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
    {
        const auto nearest = closestIds (processor, id);
        return { {}, "unknown parameter \"" + id + "\"; did you mean " + nearest.joinIntoString (", ") + "? (--help lists them all)", {} };
    }

    // From here on messages carry the processor's spelling of the identifier, which may differ in
    // case from what was typed.
    const auto& knownId = parameter->getParameterID();
    if (text.isEmpty())
        return { {}, "--set " + knownId + "= needs a value", {} };

    // Choices and switches are ranged parameters too, so they must be tested before the
    // plain-number path or their texts would be refused as non-numbers.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        return resolveChoice (*choice, knownId, text);
    if (auto* sw = dynamic_cast<juce::AudioParameterBool*> (parameter))
        return resolveSwitch (*sw, knownId, text);

    double value = 0.0;
    if (! ParameterArguments::parseNumber (text, value))
        return { {}, knownId + " takes a number, not \"" + text + "\"", {} };
    return clamped (*parameter, knownId, value);
}

// The host-facing setter takes 0..1, hence the conversion; the gesture calls must stay paired
// around it.
void ParameterArguments::apply (const Assignment& assignment)
{
    auto& p = *assignment.parameter;
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (assignment.value));
    p.endChangeGesture();
}

// Levenshtein distance, ignoring case, with a single row of the table kept. Before step i, row[j]
// is the cost of turning the first i - 1 letters of a into the first j of b; "mix" to "mux" costs
// 1.
int ParameterArguments::editDistance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    const int n = x.length(), m = y.length();
    std::vector<int> row ((size_t) m + 1);
    for (int j = 0; j <= m; ++j)
        row[(size_t) j] = j;

    for (int i = 1; i <= n; ++i)
    {
        // The old value up and to the left is overwritten as the row is filled, so it is carried
        // along in diagonal.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= m; ++j)
        {
            const int above = row[(size_t) j];
            const int substitution = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, substitution });
            diagonal = above;
        }
    }
    return row[(size_t) m];
}

juce::StringArray ParameterArguments::closestIds (juce::AudioProcessor& processor, const juce::String& unknown, int howMany)
{
    std::vector<std::pair<int, juce::String>> ranked;
    for (auto* p : rangedParameters (processor))
        ranked.emplace_back (editDistance (unknown, p->getParameterID()), p->getParameterID());

    // Stable, so equally near identifiers keep the processor's order.
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    // Only the nearest and the next nearest: a list padded with far names helps nobody.
    juce::StringArray result;
    // With distances 1, 2, 2 and 4 the first three are kept and the last is too far. On an empty
    // list the size test stops the loop before ranked[0] is read.
    for (size_t i = 0; i < ranked.size() && result.size() < howMany && ranked[i].first <= ranked[0].first + 1; ++i)
        result.add (ranked[i].second);
    return result;
}

juce::String ParameterArguments::describeAll (juce::AudioProcessor& processor)
{
    juce::String text;
    for (auto* p : rangedParameters (processor))
    {
        juce::String what;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            const int index = (int) plainDefault (*p);
            what = "choice " + quotedChoices (*choice) + "; default " + juce::String (index) + " \"" + choice->choices[index] + "\"";
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            what = juce::String ("on/off; default ") + (plainDefault (*p) > 0.5f ? "on" : "off");
        else
        {
            const auto& range = p->getNormalisableRange();
            const auto unit = p->getLabel().isNotEmpty() ? " " + p->getLabel() : juce::String();
            what = plainNumber (range.start) + " to " + plainNumber (range.end) + unit + "; default " + plainNumber (plainDefault (*p));
        }
        text << "  " << p->getParameterID().paddedRight (' ', 13) << " " << p->getName (40).paddedRight (' ', 16) << " " << what << "\n";
    }
    return text;
}

// out may be overwritten even when the result is false, so use it only after true.
bool ParameterArguments::parseNumber (const juce::String& text, double& out)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    const char* start = trimmed.toRawUTF8();
    char* end = nullptr;
    out = std::strtod (start, &end);
    // The three tests refuse text without a number, text with something left over after it, and
    // values such as inf, nan or 1e999.
    return end != start && *end == '\0' && std::isfinite (out);
}
