// Saving and restoring Quorvel's session: the parameters plus the drawn curves and pitch steps,
// in JUCE's binary XML envelope. States written by older versions (one shared curve and pitch
// set, per-side feedback instead of repeat counts) are read as well.

#include "plugin/Session.h"

#include "plugin/ParameterIds.h"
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
// The editor's window scale: an attribute of the root that older versions leave alone.
const juce::Identifier editorScaleKey { "editorScale" };

const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

constexpr int kCurveDecimals = 5;

// Old states stored a feedback percentage per side. It becomes the number of repeats that a
// feedback loop with this gain per pass keeps above the audible floor, plus two.
constexpr double kOldLoopGain = 0.912;
constexpr double kOldSilentFeedback = 0.001;
constexpr double kAudibleFloorDb = -60.0;
constexpr int kOldRepeatsBeforeCap = 63;

juce::String formatCurve (const DrawnModel::Curve& curve)
{
    juce::StringArray values;
    for (const auto& v : curve)
        values.add (juce::String (v, kCurveDecimals));
    return values.joinIntoString (",");
}

juce::String formatPitch (const DrawnModel::Steps& steps)
{
    juce::StringArray values;
    for (const auto& s : steps)
        values.add (juce::String (s));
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

bool readCurve (const juce::var& property, DrawnModel::Curve& out)
{
    const auto tokens = splitValues (property);
    if (tokens.size() != qv::kCurvePoints)
        return false;
    for (int i = 0; i < qv::kCurvePoints; ++i)
        out[(size_t) i] = readLevel (tokens[i]);
    return true;
}

bool readPitch (const juce::var& property, DrawnModel::Steps& out)
{
    const auto tokens = splitValues (property);
    if (tokens.size() != qv::kPitchSteps)
        return false;
    for (int i = 0; i < qv::kPitchSteps; ++i)
        out[(size_t) i] = qv::clampSemitones (StateNumbers::readInteger (tokens[i]));
    return true;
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

Session::Session (juce::AudioProcessorValueTreeState& state, std::function<void()> drawnDataChanged)
    : parameters (state),
      notifyDrawnDataChanged (std::move (drawnDataChanged)),
      drawnModel (*state.getRawParameterValue (pid::linkShape))
{
    drawnHistory.reset (drawnModel.stored());
    startTimer (kFollowIntervalMs);
}

Session::~Session()
{
    stopTimer();
}

void Session::finishDrawnEdit (const juce::String& editName)
{
    if (drawnHistory.record (drawnModel.stored(), editName))
        notifyDrawnDataChanged();
}

bool Session::undoDrawnEdit()
{
    const auto data = drawnHistory.undo();
    if (data)
        restore (*data);
    return data.has_value();
}

bool Session::redoDrawnEdit()
{
    const auto data = drawnHistory.redo();
    if (data)
        restore (*data);
    return data.has_value();
}

void Session::restore (const DrawnData& data)
{
    drawnModel.store (data);
    notifyDrawnDataChanged();
}

void Session::followLinks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (parameters.getRawParameterValue (pid::linkTime)->load() > 0.5f)
    {
        followLeft ("time");
        followLeft ("division");
    }
    if (parameters.getRawParameterValue (pid::linkFeedback)->load() > 0.5f)
        followLeft ("repeats");

    // Only the switch turning on copies; an instance created or loaded with it on copies nothing.
    const int linked = drawnModel.shapesLinked() ? 1 : 0;
    if (linked == 1 && lastLinkShape == 0)
    {
        const auto data = drawnModel.stored();
        drawnModel.setCurve (data.curveL, 1);
        drawnModel.setPitch (data.pitchL, 1);
        finishDrawnEdit ("LINK L/R copy");
    }
    lastLinkShape = linked;
}

void Session::followLeft (const char* stem)
{
    auto* left = parameters.getParameter (juce::String (stem) + "L");
    auto* right = parameters.getParameter (juce::String (stem) + "R");
    const float value = left->getValue();
    if (right->getValue() == value)
        return;
    right->beginChangeGesture();
    right->setValueNotifyingHost (value);
    right->endChangeGesture();
}

void Session::writeState (juce::MemoryBlock& destData) const
{
    const auto data = drawnModel.stored();
    auto state = parameters.copyState();
    state.setProperty (curveLeftKey, formatCurve (data.curveL), nullptr);
    state.setProperty (pitchLeftKey, formatPitch (data.pitchL), nullptr);
    state.setProperty (curveRightKey, formatCurve (data.curveR), nullptr);
    state.setProperty (pitchRightKey, formatPitch (data.pitchR), nullptr);
    if (const float scale = windowScale.load(); scale > 0.0f)
        state.setProperty (editorScaleKey, scale, nullptr);

    destData.reset();
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

bool Session::readState (const void* data, int sizeInBytes, const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
{
    if (! StateTextCheck::isReadable (data, sizeInBytes))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    const auto type = parameters.state.getType();
    if (xml == nullptr || ! xml->hasTagName (type.toString()))
        return false;

    // The root keeps the tree's own spelling, so that a state read with another case is written
    // back as "Quorvel".
    auto tree = treeFromXml (*xml, type);

    DrawnModel::Curve curve {};
    if (readCurve (tree.getProperty (curveLeftKey), curve))
        drawnModel.setCurve (curve, -1);
    if (readCurve (tree.getProperty (curveRightKey), curve))
        drawnModel.setCurve (curve, 1);

    DrawnModel::Steps steps {};
    if (! readPitch (tree.getProperty (pitchLeftKey), steps))
        steps.fill (0);
    drawnModel.setPitch (steps, 0);
    readPitch (tree.getProperty (pitchRightKey), steps);  // otherwise the right side copies the left
    drawnModel.setPitch (steps, 1);

    // A load is one step of the drawn data's undo history. The host is not told: it made the change.
    drawnHistory.record (drawnModel.stored(), "load");

    // A state without a scale keeps the one this instance has.
    if (tree.hasProperty (editorScaleKey))
        setEditorScale ((float) StateNumbers::readDecimal (tree.getProperty (editorScaleKey)));

    for (const auto& key : { curveLeftKey, curveRightKey, pitchLeftKey, pitchRightKey, editorScaleKey })
        tree.removeProperty (key, nullptr);

    convertOldRepeatCounts (tree);
    sanitiseParameterValues (tree, processorParameters);

    // The arrays are in place before the parameters change, and replaceState takes the tree's
    // own lock; the audio thread never waits on it.
    parameters.replaceState (tree);
    return true;
}
