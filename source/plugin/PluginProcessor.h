#pragma once

#include "plugin/Analyzer.h"
#include "plugin/AudioPath.h"
#include "plugin/DrawnData.h"
#include "plugin/EditHistory.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterValues.h"
#include "plugin/ScopeQueue.h"
#include "plugin/Session.h"
#include "plugin/TranspositionFollower.h"
#include "presets/Preset.h"
#include "presets/PresetState.h"
#include "presets/ProgramRequest.h"
#include "dsp/Constants.h"
#include "dsp/DelayEngine.h"
#include "dsp/Eq.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** Quorvel's audio processor: the JUCE adapter around the session (drawn data, links, undo,
    saved state) and the audio path. Its data is its own; the editor, the plug-in wrappers, the
    tools and the tests use the interface below.

    Threads: the AudioProcessor overrides as JUCE documents them; the rest says so per call. */
class QuorvelProcessor : public juce::AudioProcessor
{
public:
    using Setup = DelaySetup;
    using Curve = DrawnModel::Curve;
    using Steps = DrawnModel::Steps;

    static constexpr int kScopeSlots = ScopeQueue::kSlots;
    static constexpr int kScopeSamplesPerEntry = ScopeQueue::kSamplesPerEntry;

    QuorvelProcessor();
    ~QuorvelProcessor() override;

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass (JUCE's VST3 wrapper provides one): the repeats keep running on the
        input while only the dry signal goes out, so leaving it continues the trails that are
        still due; both ways fade over 15 ms. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    /** The ID of a pre (stage 0) or post (1) EQ band's field, such as "pre3Freq". */
    static juce::String eqParamId (int stage, int band, const char* suffix);

    /** The host parameters, found by their IDs (plugin/ParameterIds.h); attachments bind to it. */
    juce::AudioProcessorValueTreeState& parameters() { return apvts; }
    const juce::AudioProcessorValueTreeState& parameters() const { return apvts; }

    /** Delay times and repeat counts from the parameters and the tempo, links applied; any thread. */
    Setup currentSetup() const;

    /** The six band settings of the pre-EQ (stage 0) or the post-EQ (1); any thread. */
    std::array<qv::EqBand, 6> eqSettings (int stage) const;

    /** The tempo synced times follow while no host tells one (a host's play head overrides it at
        the next block); any thread. */
    void setTempo (double bpm);
    double tempo() const;
    double preparedSampleRate() const;

    //==============================================================================
    // Drawn data (any thread unless said)
    static Curve defaultCurve();

    /** Stores values clamped to [0, 1] into the left (0), right (1) or both (negative) curves. */
    void setCurve (const Curve& values, int channel);
    /** Stores steps clamped to the semitone range into the left (0), right (1) or both
        (negative) sets. */
    void setPitch (const Steps& steps, int channel);

    /** Both channels' curves and pitch steps as stored (what a saved state holds). */
    DrawnData drawnData() const;
    /** Both channels as they sound and show: the right reads the left's while shapes are linked. */
    DrawnData drawnSnapshot() const;

    /** Tells the host that the drawn curves or pitch steps changed, which no parameter carries,
        so that it marks its session as modified. Message thread only: the plug-in wrappers turn
        this notice into calls into the host. */
    void notifyDrawnDataChanged();

    /** Ends a drawn edit: records the drawn data as one undo step named after the edit (for
        example "left level draw" or "preset Natural") and tells the host, both only when the
        data changed. Message thread. See Session::finishDrawnEdit for `joinNewest`. */
    bool finishDrawnEdit (const juce::String& editName, bool joinNewest = false);

    /** Parameter gestures between these make one undo step named `editName`. Message thread. */
    void beginEdit (const juce::String& editName);
    void endEdit();

    /** The editor's window scale kept with the session (see Session::editorScale). */
    float editorScale() const { return session.editorScale(); }
    void setEditorScale (float scale) { session.setEditorScale (scale); }

    /** Takes back / makes again one edit of the user's and tells the host; false when there is
        none. Message thread. */
    bool undoEdit();
    bool redoEdit();
    const EditHistory& editHistory() const;

    /** Whether the level view shows decibels; saved with the state. Message thread. */
    bool levelViewInDecibels() const;
    void setLevelViewInDecibels (bool);

    /** Applies the link rules' writes now (the session does so after each change of a link
        parameter); message thread. See Session for the rules. */
    void followLinks();

    //==============================================================================
    // Presets (see also the program interface above: the factory bank is the host's program list)

    /** Loads a preset as one undo step named "preset <name>" and tells the host; a preset this
        version cannot read is refused with a message and changes nothing. Message thread. */
    juce::Result loadPreset (const Preset&);

    /** The preset the sound started from, empty until one is loaded or saved; message thread. */
    juce::String currentPresetName() const;
    /** Whether any parameter or drawn data changed since that preset was loaded or saved (or,
        with none, since the instance was made or a state loaded); message thread. */
    bool isPresetModified() const;
    /** The sound as it is now was saved as the preset `name`; message thread. */
    void markPresetSaved (const juce::String& name);

    //==============================================================================
    // Feeds to the editor: single producer (audio thread), single consumer (message thread).
    Analyzer& preAnalyzer();
    Analyzer& postAnalyzer();
    ScopeQueue& scope();

    /** Holds pitch shifters for exactly the transpositions the drawn steps reach, building the
        missing ones now; not on the audio thread. A timer does so one message-thread turn after
        an edit, a state load before it returns; an offline render without a message loop calls
        it before its first block. */
    void followTranspositions();

    /** The delay engine, for tests and benchmarks that look into its lines. */
    qv::DelayEngine& engine();
    /** Whether the audio path rests, and what it did while resting; for probes. */
    const qv::RestTracker& restTracker() const;

private:

    // Owned through a pointer so that the destructor can let it go while the message thread is
    // held; used through the reference.
    std::unique_ptr<juce::AudioProcessorValueTreeState> ownedState;
    juce::AudioProcessorValueTreeState& apvts;
    ParameterValues params;
    Session session;
    AudioPath audio;

    TranspositionFollower transpositionFollower { audio, apvts };
    PresetState presetState { apvts, session };
    // Declared last: its timer may load a program, which needs everything above.
    ProgramRequest programRequest { [this] (int index) { setCurrentProgram (index); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelProcessor)
};
