#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "host/TimedMessageManagerLock.h"
#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"

#include <algorithm>

namespace
{
// How long teardown waits for the message thread before it goes on without it. A message thread
// that answers at all answers within one message; the limit only ends a wait for one that is
// itself waiting for the thread doing the teardown.
constexpr int kTeardownLockTimeoutMs = 2000;
} // namespace

QuorvelProcessor::QuorvelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      ownedState (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "Quorvel", createLayout())),
      apvts (*ownedState),
      params (apvts),
      session (apvts, [this] { notifyDrawnDataChanged(); }),
      audio (params, session.drawn())
{
    FactoryBank::presets();  // read once here, so that a host asking for program names on its audio thread finds them read
}

QuorvelProcessor::~QuorvelProcessor()
{
    // The value-tree state's timer flushes parameter values into the tree, and restarts itself,
    // on the message thread; JUCE's LV2 wrapper runs that thread privately while a host may free
    // the plug-in on any thread. Destroying the state while the message thread is held between
    // two messages keeps its callback from running into freed memory or re-arming a dead timer.
    // The session's link follower and the shifters' follower stop under the same hold.
    const TimedMessageManagerLock messageThreadHeld (kTeardownLockTimeoutMs);
    transpositionFollower.stop();
    session.stopFollowing();
    programRequest.stop();
    ownedState.reset();
}

QuorvelProcessor::Curve QuorvelProcessor::defaultCurve()
{
    return DrawnModel::defaultCurve();
}

void QuorvelProcessor::setCurve (const Curve& values, int channel)
{
    session.drawn().setCurve (values, channel);
}

void QuorvelProcessor::setPitch (const Steps& steps, int channel)
{
    session.drawn().setPitch (steps, channel);
    transpositionFollower.changed();
}

void QuorvelProcessor::notifyDrawnDataChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    transpositionFollower.changed();  // an undo, a redo or a link copy may have moved pitch steps
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

DrawnData QuorvelProcessor::drawnData() const { return session.drawn().stored(); }
DrawnData QuorvelProcessor::drawnSnapshot() const { return session.drawn().snapshot(); }
bool QuorvelProcessor::finishDrawnEdit (const juce::String& editName, bool joinNewest) { return session.finishDrawnEdit (editName, joinNewest); }
void QuorvelProcessor::beginEdit (const juce::String& editName) { session.beginEdit (editName); }
void QuorvelProcessor::endEdit() { session.endEdit(); }
bool QuorvelProcessor::undoEdit() { return session.undoEdit(); }
bool QuorvelProcessor::redoEdit() { return session.redoEdit(); }
const EditHistory& QuorvelProcessor::editHistory() const { return session.history(); }
bool QuorvelProcessor::levelViewInDecibels() const { return session.levelViewInDecibels(); }
void QuorvelProcessor::setLevelViewInDecibels (bool on) { session.setLevelViewInDecibels (on); }
void QuorvelProcessor::followLinks() { session.followLinks(); }

QuorvelProcessor::Setup QuorvelProcessor::currentSetup() const
{
    auto setup = audio.currentSetup();
    setup.stereo = getTotalNumOutputChannels() >= 2;
    return setup;
}

std::array<qv::EqBand, 6> QuorvelProcessor::eqSettings (int stage) const { return audio.eqSettings (stage); }
void QuorvelProcessor::setTempo (double bpm) { audio.setTempo (bpm); }
double QuorvelProcessor::tempo() const { return audio.tempo(); }
double QuorvelProcessor::preparedSampleRate() const { return audio.sampleRate(); }
Analyzer& QuorvelProcessor::preAnalyzer() { return audio.preAnalyzer(); }
Analyzer& QuorvelProcessor::postAnalyzer() { return audio.postAnalyzer(); }
ScopeQueue& QuorvelProcessor::scope() { return audio.scope(); }
qv::DelayEngine& QuorvelProcessor::engine() { return audio.engine(); }
void QuorvelProcessor::followTranspositions() { audio.followTranspositions(); }
const qv::RestTracker& QuorvelProcessor::restTracker() const { return audio.restTracker(); }

const juce::String QuorvelProcessor::getName() const { return "Quorvel"; }

void QuorvelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    audio.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void QuorvelProcessor::releaseResources() {}

void QuorvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    audio.process (buffer, false, getPlayHead());
}

void QuorvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    audio.process (buffer, true, getPlayHead());
}

void QuorvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    session.writeState (destData);
}

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (session.readState (data, sizeInBytes, getParameters()))
        presetState.stateLoaded();
    // The loaded steps' shifters are there before the next block: it sounds at once.
    audio.followTranspositions();
}

double QuorvelProcessor::getTailLengthSeconds() const { return qv::kTailSeconds; }
bool QuorvelProcessor::acceptsMidi() const { return false; }
bool QuorvelProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return new QuorvelEditor (*this);
}

bool QuorvelProcessor::hasEditor() const { return true; }
int QuorvelProcessor::getNumPrograms() { return std::max (1, (int) FactoryBank::presets().size()); }

int QuorvelProcessor::getCurrentProgram()
{
    // The first program is the sound of a new instance, the best answer while the sound is no
    // factory preset: hosts need a program in range.
    return std::max (0, presetState.programIndex());
}

void QuorvelProcessor::setCurrentProgram (int index)
{
    const auto& bank = FactoryBank::presets();
    if (! juce::isPositiveAndBelow (index, (int) bank.size()))
        return;
    // A host may change programs from its audio or worker thread; loading a state allocates and
    // takes locks, so there it waits for the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        programRequest.request (index);
        return;
    }
    loadPreset (bank[(size_t) index]);
}

const juce::String QuorvelProcessor::getProgramName (int index)
{
    const auto& bank = FactoryBank::presets();
    return juce::isPositiveAndBelow (index, (int) bank.size()) ? bank[(size_t) index].name : juce::String();
}

void QuorvelProcessor::changeProgramName (int, const juce::String&) {}

juce::Result QuorvelProcessor::loadPreset (const Preset& preset)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto block = PresetFile::toStateBlock (preset);
    if (! session.loadStateAsEdit ("preset " + preset.name, block.getData(), (int) block.getSize(), getParameters()))
        return juce::Result::fail ("\"" + preset.name + "\" is not a Quorvel sound this version can read; nothing was changed.");

    presetState.started (preset.name);
    audio.followTranspositions();
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
    return juce::Result::ok();
}

juce::String QuorvelProcessor::currentPresetName() const { return presetState.name(); }
bool QuorvelProcessor::isPresetModified() const { return presetState.isModified(); }

void QuorvelProcessor::markPresetSaved (const juce::String& name)
{
    presetState.started (name);
    // The sound is the same; the saved state now names it.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

bool QuorvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvelProcessor();
}
