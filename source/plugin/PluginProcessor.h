#pragma once

#include "plugin/DrawnHistory.h"
#include "plugin/ParameterIds.h"
#include "plugin/Analyzer.h"
#include "dsp/Constants.h"
#include "dsp/DelayEngine.h"
#include "dsp/Eq.h"
#include "dsp/LinearRamp.h"
#include "dsp/Plan.h"
#include "dsp/RestTracker.h"
#include "dsp/SwitchFade.h"
#include "dsp/WetEffects.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** Quorvel's audio processor: parameters, drawn curves and pitch steps, and the audio path. */
class QuorvelProcessor : public juce::AudioProcessor
{
public:
    /** The delay setup of both channels for one block. */
    struct Setup
    {
        qv::Layout left;
        qv::Layout right;
        bool pingPong = false;
        bool stereo = true;
        double spreadMs = 0.0;
    };

    using Curve = std::array<float, qv::kCurvePoints>;
    using Steps = std::array<int, qv::kPitchSteps>;

    QuorvelProcessor();
    ~QuorvelProcessor() override;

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

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::String eqParamId (int stage, int band, const char* suffix);
    static Curve defaultCurve();

    /** Stores values clamped to [0, 1] into the left (0), right (1) or both (negative) curves. */
    void setCurve (const Curve& values, int channel);
    /** Stores steps clamped to [-24, 24] into the left (0), right (1) or both (negative) sets. */
    void setPitch (const Steps& steps, int channel);

    /** Tells the host that the drawn curves or pitch steps changed, which no parameter carries,
        so that it marks its session as modified. Message thread only: the plug-in wrappers turn
        this notice into calls into the host. */
    void notifyDrawnDataChanged();

    /** Both channels' curves and pitch steps as they stand; any thread. */
    DrawnData drawnData() const;

    /** Ends a drawn edit: records the drawn data as one undo step named after the edit (for
        example "draw" or "preset Natural") and tells the host, both only when the data changed.
        Message thread. */
    void finishDrawnEdit (const juce::String& editName);

    /** Takes back / makes again one drawn edit and tells the host; false when there is none.
        Message thread. */
    bool undoDrawnEdit();
    bool redoDrawnEdit();

    /** Delay times and repeat counts from the parameters and the host tempo; any thread. */
    Setup currentSetup() const;

    /** Whether the audio path rests, and what it did while resting; any thread, for probes. */
    const qv::RestTracker& restTracker() const { return rest; }

    /** The six band settings of the pre-EQ (stage 0) or the post-EQ (1); any thread. */
    std::array<qv::EqBand, 6> eqSettings (int stage) const;

    static constexpr int kScopeSlots = 16384;
    static constexpr int kScopeSamplesPerEntry = 64;

    // Feeds to the editor: single producer (audio thread), single consumer (message thread).
    Analyzer preAnalyzer, postAnalyzer;

    // Owned through a pointer so that the destructor can let it go while the message thread is
    // held; used through the reference.
    std::unique_ptr<juce::AudioProcessorValueTreeState> ownedState;
    juce::AudioProcessorValueTreeState& apvts;
    std::atomic<double> bpm { qv::kDefaultBpm };
    std::atomic<double> preparedSampleRate { qv::kDefaultSampleRate };

    juce::AbstractFifo scopeFifo { kScopeSlots };
    std::vector<ScopeEntry> scopeEntries = std::vector<ScopeEntry> ((size_t) kScopeSlots);

    std::array<std::atomic<float>, qv::kCurvePoints> curveL, curveR;
    std::array<std::atomic<int>, qv::kPitchSteps> pitchL, pitchR;

    // Undo and redo of the drawn data; kept with the instance, never saved.
    DrawnHistory drawnHistory;

    qv::DelayEngine delay;
    qv::WetEffects wetEffects;
    qv::Eq preEq, postEq;
    juce::AudioBuffer<float> preBuffer, wetBuffer;
    ScopeEntry scopeAccumulator;
    int scopeCount = 0;

    // Transitions: a change reaches the output as a ramp or a fade, never as a step.
    qv::LinearRamp mixRamp, colorRamp;  // 0..1
    qv::LinearRamp bypassRamp;          // 1 while processing, 0 while bypassed
    qv::SwitchFade switchFade;
    juce::AudioBuffer<float> switchGains;  // the switch fade's gain per sample of the block, while it moves
    juce::int64 quietSamples = 0;       // since the last audible sample went into the lines
    int lastTransport = 0;

private:
    /** Cached raw values of the parameters the processor reads itself. */
    struct ParameterPointers
    {
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* sync = nullptr;
        std::atomic<float>* timing = nullptr;
        std::atomic<float>* linkTime = nullptr;
        std::atomic<float>* linkFeedback = nullptr;
        std::atomic<float>* linkShape = nullptr;
        std::atomic<float>* timeL = nullptr;
        std::atomic<float>* divisionL = nullptr;
        std::atomic<float>* repeatsL = nullptr;
        std::atomic<float>* timeR = nullptr;
        std::atomic<float>* divisionR = nullptr;
        std::atomic<float>* repeatsR = nullptr;
        std::atomic<float>* pingPong = nullptr;
        std::atomic<float>* color = nullptr;
        std::atomic<float>* width = nullptr;
        std::atomic<float>* spread = nullptr;
        std::atomic<float>* imager = nullptr;
        std::atomic<float>* stackPitch = nullptr;
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* preOn = nullptr;
        std::atomic<float>* postOn = nullptr;
        std::atomic<float>* duck = nullptr;
        std::atomic<float>* mix = nullptr;
        // Pre bands 1-6 then post bands 1-6, six per band in the order of eqpid::suffixes.
        std::array<std::atomic<float>*, 2 * eqpid::kBands * eqpid::kFieldsPerBand> eq {};
    };

    void cacheParameterPointers();
    void restoreDrawnData (const DrawnData&);
    void runBlock (juce::AudioBuffer<float>& buffer, bool bypassed);
    void runAwake (juce::AudioBuffer<float>& buffer, bool bypassed);
    /** While resting: writes the block up to its first audible sample (the whole block when
        there is none) as the dry part of the mix and returns how many samples that was; wakes
        the path when the block goes on after that. */
    int restUntilAudible (juce::AudioBuffer<float>& buffer, int nc, bool bypassed);
    void wakeFromRest();
    void feedScopeSilence (int n, int transport);
    void writeScopeEntry (const ScopeEntry& e);
    int readTransport();
    qv::RepeatSwitches requestedSwitches() const;
    void restartEngineIfLinesAreQuiet (const qv::Plan& plan, const Setup& setup, int transport);
    void trackQuietInput (int nc, int n);
    void runRepeats (const qv::Plan& plan, const Setup& setup, qv::Mode mode, int nc, int n);
    void copyInputForRepeats (const juce::AudioBuffer<float>& buffer, int nc, int n);
    void mixAndFeedScope (juce::AudioBuffer<float>& buffer, int nc, int n, int transport);
    void mixWithMovingGains (juce::AudioBuffer<float>& buffer, int nc, int n);
    void feedScope (const float* const* dry, const float* const* wet, int nc, int n, int transport);

    ParameterPointers params;
    qv::RestTracker rest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelProcessor)
};
