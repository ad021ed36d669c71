// Saving and restoring Quorvel's session: the parameters plus the drawn curves and pitch steps,
// in JUCE's binary XML envelope. States written by older versions (one shared curve and pitch
// set, per-side feedback instead of repeat counts) are read as well.

#include "plugin/PluginProcessor.h"
#include "state/StateNumbers.h"
#include "state/StateTextCheck.h"

#include <cmath>

namespace
{
const juce::Identifier curveLeftKey { "curve" };
const juce::Identifier pitchLeftKey { "pitch" };
const juce::Identifier curveRightKey { "curveR" };
const juce::Identifier pitchRightKey { "pitchR" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

constexpr int kCurveDecimals = 5;

// Old states stored a feedback percentage per side. It becomes the number of repeats that a
// feedback loop with this gain per pass keeps above the audible floor, plus two.
constexpr double kOldLoopGain = 0.912;
constexpr double kOldSilentFeedback = 0.001;
constexpr double kAudibleFloorDb = -60.0;
constexpr int kOldRepeatsBeforeCap = 63;

using CurveAtoms = std::array<std::atomic<float>, qv::kCurvePoints>;
using PitchAtoms = std::array<std::atomic<int>, qv::kPitchSteps>;

juce::String formatCurve (const CurveAtoms& curve)
{
    juce::StringArray values;
    for (const auto& v : curve)
        values.add (juce::String (v.load(), kCurveDecimals));
    return values.joinIntoString (",");
}

juce::String formatPitch (const PitchAtoms& steps)
{
    juce::StringArray values;
    for (const auto& s : steps)
        values.add (juce::String (s.load()));
    return values.joinIntoString (",");
}

juce::StringArray splitValues (const juce::var& property)
{
    juce::StringArray tokens;
    tokens.addTokens (property.toString(), ",", "");
    return tokens;
}

/** A curve level from text: anything that is not a number, NaN included, reads as silence. */
float readLevel (const juce::String& token)
{
    const double v = StateNumbers::readDecimal (token);
    return std::isnan (v) ? 0.0f : (float) juce::jlimit (0.0, 1.0, v);
}

bool readCurve (const juce::var& property, QuorvelProcessor::Curve& out)
{
    const auto tokens = splitValues (property);
    if (tokens.size() != qv::kCurvePoints)
        return false;
    for (int i = 0; i < qv::kCurvePoints; ++i)
        out[(size_t) i] = readLevel (tokens[i]);
    return true;
}

bool readPitch (const juce::var& property, QuorvelProcessor::Steps& out)
{
    const auto tokens = splitValues (property);
    if (tokens.size() != qv::kPitchSteps)
        return false;
    for (int i = 0; i < qv::kPitchSteps; ++i)
        out[(size_t) i] = qv::clampSemitones (StateNumbers::readInteger (tokens[i]));
    return true;
}

void store (const QuorvelProcessor::Curve& values, CurveAtoms& target)
{
    for (size_t i = 0; i < values.size(); ++i)
        target[i].store (values[i]);
}

void store (const QuorvelProcessor::Steps& steps, PitchAtoms& target)
{
    for (size_t i = 0; i < steps.size(); ++i)
        target[i].store (steps[i]);
}

int repeatsForOldFeedback (double percent)
{
    const double fb = juce::jlimit (0.0, 1.0, percent / 100.0);
    if (! (fb >= kOldSilentFeedback))  // NaN included
        return 1;

    double level = 20.0 * std::log10 (kOldLoopGain * fb);
    const double step = 20.0 * std::log10 (kOldLoopGain * fb * fb);
    int n = 1;
    while (level > kAudibleFloorDb)
    {
        if (++n > kOldRepeatsBeforeCap)
            break;
        level += step;
    }
    return std::min (n, kOldRepeatsBeforeCap) + 1;
}

juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    juce::ValueTree found;
    for (const auto& child : tree)
        if (child.getProperty (idKey).toString() == id)
            found = child;  // the last one wins, as in the parameter tree itself
    return found;
}

void convertOldRepeatCounts (juce::ValueTree& tree)
{
    for (const char* side : { "L", "R" })
    {
        const auto feedback = findParam (tree, juce::String ("feedback") + side);
        const auto repeatsId = juce::String ("repeats") + side;
        if (! feedback.isValid() || findParam (tree, repeatsId).isValid())
            continue;

        juce::ValueTree repeats (paramType);
        repeats.setProperty (idKey, repeatsId, nullptr);
        repeats.setProperty (valueKey, repeatsForOldFeedback (StateNumbers::readDecimal (feedback.getProperty (valueKey))), nullptr);
        tree.appendChild (repeats, nullptr);
    }
}

/** ValueTree::fromXml keeps every copy of a repeated attribute, and then the tree reads the first
    while writing it back keeps the last, so a saved state would no longer say what the parameters
    are. Built here with one value per name, the last, as a written document would give. */
juce::ValueTree treeFromXml (const juce::XmlElement& xml, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        tree.setProperty (xml.getAttributeName (i), xml.getAttributeValue (i), nullptr);
    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (treeFromXml (*child, child->getTagName()), nullptr);
    return tree;
}

/** A value that is no number would reach the parameter as NaN, and one below a logarithmic
    range as the log of a negative number: both are mended here, NaN to the default and
    everything else clamped to the range. A parameter that the state does not list needs nothing:
    the parameter tree gives it a fresh child, and with it the default value. */
void sanitiseParameterValues (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (auto* p : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        for (auto child : tree)
        {
            if (child.getProperty (idKey).toString() != ranged->paramID || ! child.hasProperty (valueKey))
                continue;

            // Stored back as a number in every case, so that text such as "abc" is not kept and
            // written again as if it were a value.
            const double v = StateNumbers::readDecimal (child.getProperty (valueKey));
            const float sound = std::isnan (v) ? ranged->convertFrom0to1 (ranged->getDefaultValue())
                                               : (float) juce::jlimit ((double) range.start, (double) range.end, v);
            child.setProperty (valueKey, sound, nullptr);
        }
    }
}
} // namespace

void QuorvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (curveLeftKey, formatCurve (curveL), nullptr);
    state.setProperty (pitchLeftKey, formatPitch (pitchL), nullptr);
    state.setProperty (curveRightKey, formatCurve (curveR), nullptr);
    state.setProperty (pitchRightKey, formatPitch (pitchR), nullptr);

    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateTextCheck::isReadable (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    const auto type = apvts.state.getType();
    if (xml == nullptr || ! xml->hasTagName (type.toString()))
        return;

    // The root keeps the tree's own spelling, so that a state read with another case is written
    // back as "Quorvel".
    auto tree = treeFromXml (*xml, type);

    QuorvelProcessor::Curve curve {};
    if (readCurve (tree.getProperty (curveLeftKey), curve))
    {
        store (curve, curveL);
        store (curve, curveR);
    }
    if (readCurve (tree.getProperty (curveRightKey), curve))
        store (curve, curveR);

    QuorvelProcessor::Steps steps {};
    if (! readPitch (tree.getProperty (pitchLeftKey), steps))
        steps.fill (0);
    store (steps, pitchL);
    readPitch (tree.getProperty (pitchRightKey), steps);  // otherwise the right side copies the left
    store (steps, pitchR);

    // A load is one step of the drawn data's undo history. The host is not told: it made the change.
    drawnHistory.record (drawnData(), "load");

    for (const auto& key : { curveLeftKey, curveRightKey, pitchLeftKey, pitchRightKey })
        tree.removeProperty (key, nullptr);

    convertOldRepeatCounts (tree);
    sanitiseParameterValues (tree, getParameters());

    // The arrays are in place before the parameters change, and replaceState takes the tree's
    // own lock; the audio thread never waits on it.
    apvts.replaceState (tree);
}
