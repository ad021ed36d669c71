// Saving and restoring Quorvel's session: the parameters plus the drawn curves and pitch steps,
// in JUCE's binary XML envelope. States written by older versions (one shared curve and pitch
// set, per-side feedback instead of repeat counts) are read as well.

#include "plugin/Session.h"

#include "plugin/ParameterIds.h"
#include "state/StateNumbers.h"
#include "state/StateTextCheck.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
const juce::Identifier curveLeftKey { "curve" };
const juce::Identifier pitchLeftKey { "pitch" };
const juce::Identifier curveRightKey { "curveR" };
const juce::Identifier pitchRightKey { "pitchR" };
const juce::Identifier paramType { "PARAM" };
// Editor choices saved with the session; versions that do not know a key ignore it: the
// window scale, and the level view's scale.
const juce::Identifier editorScaleKey { "editorScale" };
const juce::Identifier levelScaleKey { "levelScale" };
const juce::Identifier presetNameKey { "presetName" };
const juce::Identifier presetSignatureKey { "presetSignature" };
const juce::String decibelScale { "dB" };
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

Session::Session (juce::AudioProcessorValueTreeState& state, std::function<void()> drawnDataChanged, Clock clockToUse)
    : parameters (state),
      notifyDrawnDataChanged (std::move (drawnDataChanged)),
      clock (clockToUse ? std::move (clockToUse) : Clock { [] { return juce::Time::getMillisecondCounterHiRes(); } }),
      allParameters (state.processor.getParameters()),
      drawnModel (*state.getRawParameterValue (pid::linkShape))
{
    setCurrentDrawn (drawnModel.stored());

    for (const char* id : { pid::linkTime, pid::linkFeedback, pid::linkShape, "timeL", "timeR", "divisionL", "divisionR", "repeatsL",
                            "repeatsR" })
        linkIndices.push_back (state.getParameter (id)->getParameterIndex());
    linkShapeIndex = state.getParameter (pid::linkShape)->getParameterIndex();

    for (auto* p : allParameters)
        p->addListener (this);
    listening = true;

    lastLinkShape = drawnModel.shapesLinked() ? 1 : 0;
}

Session::~Session()
{
    stopFollowing();
}

void Session::stopFollowing()
{
    links.stop();
    if (! std::exchange (listening, false))
        return;
    for (auto* p : allParameters)
        p->removeListener (this);
}

//==============================================================================
// Drawn edits and parameter gestures become steps

DrawnData Session::currentDrawn() const
{
    const std::lock_guard<std::mutex> guard (drawnCurrentLock);
    return drawnCurrent;
}

void Session::setCurrentDrawn (const DrawnData& data)
{
    const std::lock_guard<std::mutex> guard (drawnCurrentLock);
    drawnCurrent = data;
}

bool Session::finishDrawnEdit (const juce::String& name, bool joinNewest)
{
    const auto after = drawnModel.stored();
    const auto before = currentDrawn();
    if (after == before)
        return false;

    EditStep step;
    step.name = name;
    step.drawnBefore = before;
    step.drawnAfter = after;
    step.timeMs = nowMs();
    setCurrentDrawn (after);

    const auto newest = joinNewest ? editHistory.newest() : std::nullopt;
    if (newest && newest->drawnBefore && newest->parameters.empty())
    {
        step.drawnBefore = newest->drawnBefore;
        editHistory.replaceNewest (std::move (step));
    }
    else
    {
        editHistory.push (std::move (step));
    }
    newestWasInstant = false;
    notifyDrawnDataChanged();
    return true;
}

void Session::beginEdit (const juce::String& name)
{
    if (editDepth++ == 0 && openGestures.empty() && touched.empty())
    {
        editName = name;
        editStartMs = nowMs();
    }
}

void Session::endEdit()
{
    if (editDepth > 0 && --editDepth == 0 && openGestures.empty())
        commitParameterEdit();
}

void Session::parameterValueChanged (int index, float)
{
    // Any thread, the audio thread included: off the message thread the follower only stores
    // atomics and posts its semaphore.
    if (isLinkParameter (index))
        links.changed();
}

void Session::parameterGestureChanged (int index, bool starting)
{
    // Only the editor begins gestures, on the message thread; the history's own writes do too.
    if (applyingHistory || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto* parameter = allParameters[index];
    if (parameter == nullptr)
        return;

    const auto open = std::find (openGestures.begin(), openGestures.end(), index);
    if (starting)
    {
        if (open != openGestures.end())
            return;
        if (openGestures.empty() && touched.empty() && editDepth == 0)
            editStartMs = nowMs();
        openGestures.push_back (index);
        const bool seen = std::any_of (touched.begin(), touched.end(), [index] (const auto& c) { return c.index == index; });
        if (! seen)
            touched.push_back ({ index, parameter->getValue(), parameter->getValue() });
        return;
    }

    if (open == openGestures.end())
        return;
    openGestures.erase (open);
    if (openGestures.empty() && editDepth == 0)
        commitParameterEdit();
}

void Session::commitParameterEdit()
{
    EditStep step;
    step.parameters = std::move (touched);
    touched.clear();
    for (auto& change : step.parameters)
        change.after = allParameters[change.index]->getValue();
    step.timeMs = nowMs();
    step.name = editName.isNotEmpty() ? editName : nameFor (step);
    editName = {};

    const bool instant = step.timeMs - editStartMs < kInstantGestureMs;
    if (instant && joinsWheelBurst (step))
        return;
    if (editHistory.push (std::move (step)))
        newestWasInstant = instant;
}

bool Session::joinsWheelBurst (const EditStep& step)
{
    auto newest = editHistory.newest();
    if (! newestWasInstant || ! newest || newest->drawnBefore || newest->parameters.size() != 1 || step.parameters.size() != 1
        || newest->parameters[0].index != step.parameters[0].index || step.timeMs - newest->timeMs > kWheelBurstMs)
        return false;

    newest->parameters[0].after = step.parameters[0].after;
    newest->timeMs = step.timeMs;
    editHistory.replaceNewest (std::move (*newest));
    return true;
}

juce::String Session::nameFor (const EditStep& step) const
{
    juce::StringArray names;
    for (const auto& change : step.parameters)
        if (change.before != change.after)
            names.add (allParameters[change.index]->getName (64));
    return names.joinIntoString (", ");
}

bool Session::isLinkParameter (int index) const
{
    return std::find (linkIndices.begin(), linkIndices.end(), index) != linkIndices.end();
}

//==============================================================================
// Undo and redo

bool Session::undoEdit()
{
    const auto step = editHistory.undo();
    if (step)
        apply (*step, true);
    return step.has_value();
}

bool Session::redoEdit()
{
    const auto step = editHistory.redo();
    if (step)
        apply (*step, false);
    return step.has_value();
}

void Session::apply (const EditStep& step, bool undoing)
{
    const juce::ScopedValueSetter<bool> quiet (applyingHistory, true);
    for (const auto& change : step.parameters)
    {
        auto* parameter = allParameters[change.index];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (undoing ? change.before : change.after);
        parameter->endChangeGesture();
    }
    if (step.drawnBefore && step.drawnAfter)
    {
        const auto& restored = undoing ? *step.drawnBefore : *step.drawnAfter;
        setCurrentDrawn (restored);
        drawnModel.store (restored);
        // The step brings both sides' shapes with the link it sets: switching it on copies nothing.
        lastLinkShape = drawnModel.shapesLinked() ? 1 : 0;
        notifyDrawnDataChanged();
    }
    newestWasInstant = false;
}

//==============================================================================
// Links

void Session::followLinks()
{
    if (! followLinksOnWholeState())
        links.changed();
}

bool Session::followLinksOnWholeState()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A state being loaded on the host's thread is followed once it is whole: half loaded, the
    // links could copy a loaded left value over a right one still to come.
    const std::unique_lock<std::recursive_mutex> loaded (loadLock, std::try_to_lock);
    if (! loaded.owns_lock())
        return false;
    {
        // The right follows as part of whatever moved the left: no step of its own.
        const juce::ScopedValueSetter<bool> quiet (applyingHistory, true);
        if (parameters.getRawParameterValue (pid::linkTime)->load() > 0.5f)
        {
            followLeft ("time");
            followLeft ("division");
        }
        if (parameters.getRawParameterValue (pid::linkFeedback)->load() > 0.5f)
            followLeft ("repeats");
    }

    // Only the switch turning on copies; an instance created or loaded with it on copies nothing.
    const int linked = drawnModel.shapesLinked() ? 1 : 0;
    if (linked == 1 && lastLinkShape == 0)
    {
        const auto before = drawnModel.stored();
        drawnModel.setCurve (before.curveL, 1);
        drawnModel.setPitch (before.pitchL, 1);
        if (! joinLinkCopy (before, drawnModel.stored()))
            finishDrawnEdit ("LINK L/R copy");
    }
    lastLinkShape = linked;
    return true;
}

bool Session::joinLinkCopy (const DrawnData& before, const DrawnData& after)
{
    // The user's click on the switch and the copy it made are one step.
    auto newest = editHistory.newest();
    if (! newest || newest->drawnBefore || nowMs() - newest->timeMs > kLinkCopyJoinMs || before != currentDrawn())
        return false;
    const auto* link = newest->find (linkShapeIndex);
    if (link == nullptr || link->after < 0.5f || link->before >= 0.5f)
        return false;

    newest->drawnBefore = before;
    newest->drawnAfter = after;
    setCurrentDrawn (after);
    editHistory.replaceNewest (std::move (*newest));
    if (before != after)
        notifyDrawnDataChanged();
    return true;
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
    if (levelInDecibels.load())  // the default, linear, writes nothing: states stay as they were
        state.setProperty (levelScaleKey, decibelScale, nullptr);
    if (const auto tag = presetTag(); tag.name.isNotEmpty())
    {
        state.setProperty (presetNameKey, tag.name, nullptr);
        state.setProperty (presetSignatureKey, tag.signature, nullptr);
    }

    destData.reset();
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

Session::PresetTag Session::presetTag() const
{
    const std::lock_guard<std::mutex> guard (presetTagLock);
    return currentPresetTag;
}

void Session::setPresetTag (const PresetTag& tag)
{
    const std::lock_guard<std::mutex> guard (presetTagLock);
    currentPresetTag = tag;
}

bool Session::readState (const void* data, int sizeInBytes, const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
{
    const std::lock_guard<std::recursive_mutex> loading (loadLock);
    if (! replaceFromState (data, sizeInBytes, processorParameters))
        return false;
    // A load starts the history afresh: the edits before it were made to another session. The
    // host is not told: it made the change.
    editHistory.clear();
    setCurrentDrawn (drawnModel.stored());
    return true;
}

bool Session::loadStateAsEdit (const juce::String& name, const void* data, int sizeInBytes,
                               const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::recursive_mutex> loading (loadLock);
    EditStep step;
    step.name = name;
    for (auto* p : allParameters)
        step.parameters.push_back ({ p->getParameterIndex(), p->getValue(), p->getValue() });
    step.drawnBefore = drawnModel.stored();
    const float scale = windowScale.load();
    const bool decibels = levelInDecibels.load();

    if (! replaceFromState (data, sizeInBytes, processorParameters))
        return false;

    windowScale.store (scale);
    levelInDecibels.store (decibels);
    for (auto& change : step.parameters)
        change.after = allParameters[change.index]->getValue();
    step.parameters.erase (std::remove_if (step.parameters.begin(), step.parameters.end(),
                                           [] (const auto& c) { return c.before == c.after; }),
                           step.parameters.end());
    step.drawnAfter = drawnModel.stored();
    step.timeMs = nowMs();
    setCurrentDrawn (*step.drawnAfter);
    lastLinkShape = drawnModel.shapesLinked() ? 1 : 0;
    editHistory.push (std::move (step));
    newestWasInstant = false;
    notifyDrawnDataChanged();
    return true;
}

bool Session::replaceFromState (const void* data, int sizeInBytes, const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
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

    // A state without a scale keeps the one this instance has.
    if (tree.hasProperty (editorScaleKey))
        setEditorScale ((float) StateNumbers::readDecimal (tree.getProperty (editorScaleKey)));

    levelInDecibels.store (tree.getProperty (levelScaleKey).toString() == decibelScale);

    setPresetTag ({ tree.getProperty (presetNameKey).toString(), tree.getProperty (presetSignatureKey).toString() });

    for (const auto& key : { curveLeftKey, curveRightKey, pitchLeftKey, pitchRightKey, editorScaleKey, levelScaleKey,
                             presetNameKey, presetSignatureKey })
        tree.removeProperty (key, nullptr);

    convertOldRepeatCounts (tree);
    sanitiseParameterValues (tree, processorParameters);

    // The arrays are in place before the parameters change, and replaceState takes the tree's
    // own lock; the audio thread never waits on it.
    parameters.replaceState (tree);
    return true;
}
