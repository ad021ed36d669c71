#pragma once

#include "plugin/Analyzer.h"
#include "plugin/DrawnModel.h"
#include "plugin/ParameterValues.h"
#include "plugin/ScopeQueue.h"
#include "dsp/Constants.h"
#include "dsp/DelayEngine.h"
#include "dsp/Eq.h"
#include "dsp/LinearRamp.h"
#include "dsp/Plan.h"
#include "dsp/RestTracker.h"
#include "dsp/SwitchFade.h"
#include "dsp/Drive.h"
#include "dsp/Duck.h"
#include "dsp/StereoWidth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The delay setup of both channels for one block. */
struct DelaySetup
{
    qv::Layout left;
    qv::Layout right;
    bool pingPong = false;
    bool stereo = true;
    double spreadMs = 0.0;
};

/** Quorvel's audio path for one block: the input copied for the repeats, the pre-EQ, the repeat
    train, drive, post-EQ, width, duck and the dry/wet mix, plus the feeds to the editor (the two
    analyser queues and the scope queue). It reads the parameters' raw values and the drawn data,
    and owns everything else it needs, so that it runs, and is tested, without a
    juce::AudioProcessor.

    Threads: prepare() and process() on the audio thread (or the host's preparing thread, never
    both at once); currentSetup() and eqSettings() from any thread; the queues' consumer side on
    the message thread. process() does not allocate unless a host exceeds the block size it
    announced. */
class AudioPath
{
public:
    static constexpr int kScopeSamplesPerEntry = ScopeQueue::kSamplesPerEntry;

    AudioPath (const ParameterValues&, const DrawnModel&);

    /** Clears every line, filter and ramp for a new sample rate and largest block. */
    void prepare (double sampleRate, int maximumExpectedSamplesPerBlock);

    /** Runs one block in place. While `bypassed` the repeats keep running on the input and only
        the dry signal goes out (with a 15 ms fade either way). The play head, when there is one,
        gives the tempo and whether the transport runs. */
    void process (juce::AudioBuffer<float>& buffer, bool bypassed, juce::AudioPlayHead* playHead);

    /** Holds pitch shifters for the transpositions the drawn pitch steps can reach now, and
        only those; the message thread (any thread but the audio thread). A newly reached one
        sounds from the audio thread's next block after the call. Returns whether a later call
        still has work to finish (a shifter no longer reached is dropped over a few calls). */
    bool followTranspositions();

    /** Delay times and repeat counts from the parameters and the last tempo; any thread. */
    DelaySetup currentSetup() const;

    /** The six band settings of the pre-EQ (stage 0) or the post-EQ (1); any thread. */
    std::array<qv::EqBand, 6> eqSettings (int stage) const;

    /** The tempo used while synced when no host tells one; any thread. */
    void setTempo (double bpm);
    double tempo() const { return bpm.load(); }
    double sampleRate() const { return preparedSampleRate.load(); }

    // Feeds to the editor: single producer (audio thread), single consumer (message thread).
    Analyzer& preAnalyzer() { return preQueue; }
    Analyzer& postAnalyzer() { return postQueue; }
    ScopeQueue& scope() { return scopeQueue; }

    /** The engine, for the tests and benchmarks that look at its lines. */
    qv::DelayEngine& engine() { return delay; }

    /** Whether the path rests, and what it did while resting; for probes. */
    const qv::RestTracker& restTracker() const { return rest; }

private:
    uint64_t transpositionsInUse() const;
    void processAwake (juce::AudioBuffer<float>& buffer, bool bypassed, juce::AudioPlayHead* playHead);
    /** While resting: writes the block up to its first audible sample (the whole block when
        there is none) as the dry part of the mix and returns how many samples that was; wakes
        the path when the block goes on after that. */
    int restUntilAudible (juce::AudioBuffer<float>& buffer, int nc, bool bypassed, juce::AudioPlayHead* playHead);
    void wakeFromRest();
    void feedScopeSilence (int n, int transport);
    int readTransport (juce::AudioPlayHead* playHead);
    qv::RepeatSwitches requestedSwitches() const;
    void restartEngineIfLinesAreQuiet (const qv::Plan& plan, const DelaySetup& setup, int transport);
    void trackQuietInput (int nc, int n);
    void runRepeats (const qv::Plan& plan, const DelaySetup& setup, qv::Mode mode, int nc, int n);
    void copyInputForRepeats (const juce::AudioBuffer<float>& buffer, int nc, int n);
    void mixAndFeedScope (juce::AudioBuffer<float>& buffer, int nc, int n, int transport);
    void mixWithMovingGains (juce::AudioBuffer<float>& buffer, int nc, int n);
    void feedScope (const float* const* dry, const float* const* wet, int nc, int n, int transport);

    const ParameterValues& params;
    const DrawnModel& drawn;

    std::atomic<double> bpm { qv::kDefaultBpm };
    std::atomic<double> preparedSampleRate { qv::kDefaultSampleRate };

    Analyzer preQueue, postQueue;
    ScopeQueue scopeQueue;

    qv::DelayEngine delay;
    qv::Drive drive;  // the repeats after the delay, in this order
    qv::StereoWidth width;
    qv::Duck duck;
    qv::Eq preEq, postEq;
    juce::AudioBuffer<float> preBuffer, wetBuffer;
    juce::AudioBuffer<float> switchGains;  // the switch fade's gain per sample of the block, while it moves
    ScopeEntry scopeAccumulator;
    int scopeCount = 0;

    // Transitions: a change reaches the output as a ramp or a fade, never as a step.
    qv::LinearRamp mixRamp, colorRamp;  // 0..1
    qv::LinearRamp bypassRamp;          // 1 while processing, 0 while bypassed
    qv::SwitchFade switchFade;
    juce::int64 quietSamples = 0;       // since the last audible sample went into the lines
    int lastTransport = 0;
    qv::RestTracker rest;
};
