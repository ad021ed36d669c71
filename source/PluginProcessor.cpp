#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "TimedMessageManagerLock.h"

#include <cmath>
#include <limits>

namespace
{
// How long teardown waits for the message thread before it goes on without it. A message thread
// that answers at all answers within one message; the limit only ends a wait for one that is
// itself waiting for the thread doing the teardown.
constexpr int kTeardownLockTimeoutMs = 2000;

bool isOn (const std::atomic<float>* p)
{
    return p->load() > 0.5f;
}

int choiceIndex (const std::atomic<float>* p, int last)
{
    return juce::jlimit (0, last, (int) p->load());
}

constexpr int kTransportPlaying = 1;  // as readTransport () reports it
constexpr juce::int64 kQuietSinceLongAgo = std::numeric_limits<juce::int64>::max() / 2;

// The same as std::isfinite (x) ? x : 0, written as a comparison the compiler vectorises.
float finiteOrZero (float x)
{
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}
} // namespace

QuorvelProcessor::QuorvelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      ownedState (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "Quorvel", createLayout())),
      apvts (*ownedState)
{
    const auto curve = defaultCurve();
    for (size_t i = 0; i < curve.size(); ++i)
    {
        curveL[i].store (curve[i]);
        curveR[i].store (curve[i]);
    }
    for (size_t i = 0; i < pitchL.size(); ++i)
    {
        pitchL[i].store (0);
        pitchR[i].store (0);
    }

    cacheParameterPointers();
    drawnHistory.reset (drawnData());

    if (wrapperType == wrapperType_LV2)
        lv2Updates = std::make_unique<Lv2HostUpdates> (*this);
}

QuorvelProcessor::~QuorvelProcessor()
{
    // The value-tree state's timer flushes parameter values into the tree, and restarts itself,
    // on the message thread; JUCE's LV2 wrapper runs that thread privately while a host may free
    // the plug-in on any thread. Destroying the state while the message thread is held between
    // two messages keeps its callback from running into freed memory or re-arming a dead timer.
    const TimedMessageManagerLock messageThreadHeld (kTeardownLockTimeoutMs);
    ownedState.reset();
}

void QuorvelProcessor::cacheParameterPointers()
{
    auto raw = [this] (const juce::String& id)
    {
        auto* p = apvts.getRawParameterValue (id);
        jassert (p != nullptr);
        return p;
    };

    params.mode = raw (pid::mode);
    params.sync = raw (pid::sync);
    params.timing = raw (pid::timing);
    params.linkTime = raw (pid::linkTime);
    params.linkFeedback = raw (pid::linkFeedback);
    params.linkShape = raw (pid::linkShape);
    params.timeL = raw (pid::timeL);
    params.divisionL = raw (pid::divisionL);
    params.repeatsL = raw (pid::repeatsL);
    params.timeR = raw (pid::timeR);
    params.divisionR = raw (pid::divisionR);
    params.repeatsR = raw (pid::repeatsR);
    params.pingPong = raw (pid::pingPong);
    params.color = raw (pid::color);
    params.width = raw (pid::width);
    params.spread = raw (pid::spread);
    params.imager = raw (pid::imager);
    params.stackPitch = raw (pid::stackPitch);
    params.drive = raw (pid::drive);
    params.preOn = raw (pid::preOn);
    params.postOn = raw (pid::postOn);
    params.duck = raw (pid::duck);
    params.mix = raw (pid::mix);

    size_t k = 0;
    for (int stage = 0; stage < 2; ++stage)
        for (int band = 0; band < eqpid::kBands; ++band)
            for (const auto* suffix : eqpid::suffixes)
                params.eq[k++] = raw (eqParamId (stage, band, suffix));
}

QuorvelProcessor::Curve QuorvelProcessor::defaultCurve()
{
    Curve curve {};
    for (int i = 0; i < qv::kCurvePoints; ++i)
    {
        const double x = i / (double) (qv::kCurvePoints - 1);
        const double dB = x <= 0.2 ? -35.0 * x : -7.0 - 53.0 * (x - 0.2) / 0.8;
        curve[(size_t) i] = juce::jlimit (0.0f, 1.0f, (float) std::pow (10.0, dB / 20.0));
    }
    return curve;
}

void QuorvelProcessor::setCurve (const Curve& values, int channel)
{
    auto store = [&values] (std::array<std::atomic<float>, qv::kCurvePoints>& target)
    {
        for (size_t i = 0; i < values.size(); ++i)
            target[i].store (juce::jlimit (0.0f, 1.0f, values[i]));
    };

    if (channel <= 0)
        store (curveL);
    if (channel < 0 || channel == 1)
        store (curveR);
}

void QuorvelProcessor::setPitch (const Steps& steps, int channel)
{
    auto store = [&steps] (std::array<std::atomic<int>, qv::kPitchSteps>& target)
    {
        for (size_t i = 0; i < steps.size(); ++i)
            target[i].store (qv::clampSemitones (steps[i]));
    };

    if (channel <= 0)
        store (pitchL);
    if (channel < 0 || channel == 1)
        store (pitchR);
}

void QuorvelProcessor::notifyDrawnDataChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

DrawnData QuorvelProcessor::drawnData() const
{
    DrawnData data;
    for (size_t i = 0; i < data.curveL.size(); ++i)
    {
        data.curveL[i] = curveL[i].load();
        data.curveR[i] = curveR[i].load();
    }
    for (size_t i = 0; i < data.pitchL.size(); ++i)
    {
        data.pitchL[i] = pitchL[i].load();
        data.pitchR[i] = pitchR[i].load();
    }
    return data;
}

void QuorvelProcessor::restoreDrawnData (const DrawnData& data)
{
    setCurve (data.curveL, 0);
    setCurve (data.curveR, 1);
    setPitch (data.pitchL, 0);
    setPitch (data.pitchR, 1);
    notifyDrawnDataChanged();
}

void QuorvelProcessor::finishDrawnEdit (const juce::String& editName)
{
    if (drawnHistory.record (drawnData(), editName))
        notifyDrawnDataChanged();
}

bool QuorvelProcessor::undoDrawnEdit()
{
    const auto data = drawnHistory.undo();
    if (data)
        restoreDrawnData (*data);
    return data.has_value();
}

bool QuorvelProcessor::redoDrawnEdit()
{
    const auto data = drawnHistory.redo();
    if (data)
        restoreDrawnData (*data);
    return data.has_value();
}

QuorvelProcessor::Setup QuorvelProcessor::currentSetup() const
{
    const bool sync = isOn (params.sync);
    const int timing = choiceIndex (params.timing, (int) qv::kTimingMult.size() - 1);
    const double tempo = std::max (1.0, bpm.load());

    auto layoutOf = [&] (const std::atomic<float>* time, const std::atomic<float>* division, const std::atomic<float>* repeats)
    {
        qv::Layout layout;
        double ms = time->load();
        if (sync)
        {
            const int d = choiceIndex (division, (int) qv::kDivisionBeats.size() - 1);
            ms = 60000.0 / tempo * qv::kDivisionBeats[(size_t) d] * qv::kTimingMult[(size_t) timing];
        }
        layout.ms = juce::jlimit (qv::kMinDelayMs, qv::kMaxDelayMs, ms);

        const int r = juce::roundToInt (repeats->load());
        const int fitting = std::max (1, (int) (qv::kMaxTrainMs / layout.ms));
        layout.repeats = r <= 0 ? 1 : std::min ({ r, qv::kMaxRepeats, fitting });
        return layout;
    };

    Setup setup;
    setup.left = layoutOf (params.timeL, params.divisionL, params.repeatsL);

    const bool linkTime = isOn (params.linkTime);
    setup.right = layoutOf (linkTime ? params.timeL : params.timeR,
                            linkTime ? params.divisionL : params.divisionR,
                            isOn (params.linkFeedback) ? params.repeatsL : params.repeatsR);

    setup.pingPong = isOn (params.pingPong);
    setup.stereo = getTotalNumOutputChannels() >= 2;
    setup.spreadMs = qv::kSpreadMs[(size_t) choiceIndex (params.spread, (int) qv::kSpreadMs.size() - 1)];
    return setup;
}

const juce::String QuorvelProcessor::getName() const { return "Quorvel"; }

void QuorvelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedSampleRate.store (sampleRate);

    delay.prepare (sampleRate);
    wetEffects.prepare (sampleRate);
    preEq.prepare (sampleRate);
    postEq.prepare (sampleRate);

    // The first block after a prepare takes every setting as it is; later changes move.
    for (auto* ramp : { &mixRamp, &colorRamp })
        ramp->setLength ((int) (qv::kControlRampSeconds * sampleRate));
    bypassRamp.setLength ((int) (qv::kBypassFadeSeconds * sampleRate));
    for (auto* ramp : { &mixRamp, &colorRamp, &bypassRamp })
        ramp->jumpToNextTarget();
    switchFade.prepare (sampleRate);
    quietSamples = kQuietSinceLongAgo;  // the lines were just cleared
    lastTransport = 0;

    const int samples = std::max (1, maximumExpectedSamplesPerBlock);
    if (preBuffer.getNumChannels() != 2 || preBuffer.getNumSamples() != samples)
        preBuffer.setSize (2, samples);
    if (wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() != samples)
        wetBuffer.setSize (2, samples);
    if (switchGains.getNumSamples() != samples)
        switchGains.setSize (1, samples);

    scopeCount = 0;

    // An LV2 host has heard no values yet; this runs on its instantiation thread.
    reportValuesToLv2Host();
}

void QuorvelProcessor::reportValuesToLv2Host()
{
    if (lv2Updates != nullptr)
        lv2Updates->reportAllValues();
}

void QuorvelProcessor::releaseResources() {}

std::array<qv::EqBand, 6> QuorvelProcessor::eqSettings (int stage) const
{
    std::array<qv::EqBand, 6> bands {};
    const size_t first = stage == 0 ? 0 : (size_t) (eqpid::kBands * eqpid::kFieldsPerBand);
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto* field = params.eq.data() + first + b * eqpid::kFieldsPerBand;
        auto& band = bands[b];
        band.on = field[eqpid::on]->load() > 0.5f;
        band.type = (int) field[eqpid::type]->load();
        band.freq = field[eqpid::freq]->load();
        band.gain = field[eqpid::gain]->load();
        band.q = field[eqpid::q]->load();
        band.slope = (int) field[eqpid::slope]->load();
    }
    return bands;
}

int QuorvelProcessor::readTransport()
{
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto tempo = position->getBpm())
                bpm.store (*tempo);
            return position->getIsPlaying() ? 1 : 0;
        }
    }
    return 2;
}

void QuorvelProcessor::copyInputForRepeats (const juce::AudioBuffer<float>& buffer, int nc, int n)
{
    for (int c = 0; c < nc; ++c)
    {
        auto* dest = preBuffer.getWritePointer (c);
        if (buffer.hasBeenCleared())
        {
            std::fill (dest, dest + n, 0.0f);
            continue;
        }
        // A host's non-finite sample reaches the repeats as silence, so it cannot poison the
        // delay lines and filter memory for good; the dry path keeps it untouched.
        const auto* src = buffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            dest[i] = finiteOrZero (src[i]);
    }
}

qv::RepeatSwitches QuorvelProcessor::requestedSwitches() const
{
    qv::RepeatSwitches s;
    s.mode = (int) params.mode->load();
    s.pingPong = isOn (params.pingPong);
    s.spread = choiceIndex (params.spread, (int) qv::kSpreadMs.size() - 1);
    s.imager = isOn (params.imager);
    return s;
}

// Two renders from the same start must not differ by how long the host sat stopped before, so
// the tape modulation and the write heads start again from their prepared state when playback
// starts, and rest there while stopped. Only while nothing sounds in the lines: restarting moves
// every read point by the modulation's drift, which a sounding repeat would hear as a click, so
// with echoes still ringing the engine simply runs on.
void QuorvelProcessor::restartEngineIfLinesAreQuiet (const qv::Plan& plan, const Setup& setup, int transport)
{
    const bool startingOrStopped = transport != kTransportPlaying || lastTransport != kTransportPlaying;
    lastTransport = transport;
    const double fs = delay.getSampleRate();
    if (! startingOrStopped || quietSamples <= (juce::int64) (qv::kQuietMarginSeconds * fs))
        return;

    double longestMs = 0.0;
    for (int k = 0; k < plan.count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        longestMs = std::max (longestMs, t.unitsL * setup.left.ms + t.unitsR * setup.right.ms + t.offsetMs);
    }
    const auto ringing = (juce::int64) ((longestMs / 1000.0 + qv::kQuietMarginSeconds) * fs);
    if (quietSamples > ringing)
        delay.restartFromSilence();
}

void QuorvelProcessor::trackQuietInput (int nc, int n)
{
    int lastAudible = -1;
    for (int c = 0; c < nc; ++c)
    {
        const float* x = preBuffer.getReadPointer (c);
        for (int i = n - 1; i > lastAudible; --i)
        {
            if (std::abs (x[i]) > qv::kQuietLevel)
            {
                lastAudible = i;
                break;
            }
        }
    }
    quietSamples = lastAudible >= 0 ? n - 1 - lastAudible : std::min (quietSamples + n, kQuietSinceLongAgo);
}

void QuorvelProcessor::runRepeats (const qv::Plan& plan, const Setup& setup, qv::Mode mode, int nc, int n)
{
    colorRamp.setTarget (params.color->load() / 100.0f);
    const float* const* in = preBuffer.getArrayOfReadPointers();
    float* const* out = wetBuffer.getArrayOfWritePointers();
    // A switch fades what the repeats write as well as what is heard: the lines keep no step.
    float* fade = switchFade.fadesWrites() ? switchGains.getWritePointer (0) : nullptr;
    if (fade != nullptr)
        for (int i = 0; i < n; ++i)
            fade[i] = switchFade.gainAt (i);
    if (! colorRamp.isMoving())
    {
        delay.fadeWrites (fade);
        delay.process (in, out, nc, n, mode, setup.left.ms, setup.right.ms, plan, colorRamp.getCurrent());
        return;
    }

    // The engine takes one colour per call: while it moves, short calls keep its steps small.
    for (int from = 0; from < n; from += qv::kColorStepSamples)
    {
        const int len = std::min (qv::kColorStepSamples, n - from);
        const float* chunkIn[2] { in[0] + from, in[1] + from };
        float* chunkOut[2] { out[0] + from, out[1] + from };
        delay.fadeWrites (fade != nullptr ? fade + from : nullptr);
        delay.process (chunkIn, chunkOut, nc, len, mode, setup.left.ms, setup.right.ms, plan, colorRamp.skip (len));
    }
}

void QuorvelProcessor::mixAndFeedScope (juce::AudioBuffer<float>& buffer, int nc, int n, int transport)
{
    mixRamp.setTarget (params.mix->load() / 100.0f);
    float* out[2] { buffer.getWritePointer (0), nc > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* wet[2] { wetBuffer.getReadPointer (0), wetBuffer.getReadPointer (1) };

    // The scope reads the dry samples before the mix overwrites them. Each pass then is a plain
    // loop: the mix vectorises, and the scope's minima and maxima run without a branch per sample.
    feedScope (out, wet, nc, n, transport);

    if (mixRamp.isMoving() || bypassRamp.isMoving() || ! switchFade.isSteady())
    {
        mixWithMovingGains (buffer, nc, n);
        return;
    }
    if (bypassRamp.getCurrent() <= 0.0f)
        return;  // bypassed: the input goes out untouched

    const float m = mixRamp.getCurrent();
    for (int c = 0; c < nc; ++c)
    {
        float* o = out[c];
        const float* w = wet[c];
        for (int i = 0; i < n; ++i)
            o[i] = o[i] * (1.0f - m) + w[i] * m;
    }
}

// out = dry × (1 − m·b) + wet × m·b·g, with the mix m, the bypass fade b and the switch fade g
// moving sample by sample.
void QuorvelProcessor::mixWithMovingGains (juce::AudioBuffer<float>& buffer, int nc, int n)
{
    constexpr int chunk = 64;
    float dryGain[chunk], wetGain[chunk];
    for (int from = 0; from < n; from += chunk)
    {
        const int len = std::min (chunk, n - from);
        for (int i = 0; i < len; ++i)
        {
            const float m = mixRamp.next() * bypassRamp.next();
            dryGain[i] = 1.0f - m;
            wetGain[i] = m * switchFade.gainAt (from + i);
        }
        for (int c = 0; c < nc; ++c)
        {
            float* o = buffer.getWritePointer (c) + from;
            const float* w = wetBuffer.getReadPointer (c) + from;
            for (int i = 0; i < len; ++i)
                o[i] = o[i] * dryGain[i] + w[i] * wetGain[i];
        }
    }
}

namespace
{
constexpr int kScopeChunk = QuorvelProcessor::kScopeSamplesPerEntry;

// Per-sample means over the channels; each sum starts from 0, so a lone -0 reads as +0. One
// simple loop per step: fused into one, the finiteness test turns into a branch per sample.
void channelMeans (const float* const* dry, const float* const* wet, bool stereo, float perChannel,
                   int from, int len, float* dryMean, float* wetMean)
{
    const float* d0 = dry[0] + from;
    const float* w0 = wet[0] + from;
    for (int i = 0; i < len; ++i)
        dryMean[i] = finiteOrZero (d0[i]);

    if (stereo)
    {
        float right[kScopeChunk];
        const float* d1 = dry[1] + from;
        const float* w1 = wet[1] + from;
        for (int i = 0; i < len; ++i)
            right[i] = finiteOrZero (d1[i]);
        for (int i = 0; i < len; ++i)
        {
            dryMean[i] = (0.0f + dryMean[i] + right[i]) * perChannel;
            wetMean[i] = (0.0f + w0[i] + w1[i]) * perChannel;
        }
    }
    else
    {
        for (int i = 0; i < len; ++i)
        {
            dryMean[i] = (0.0f + dryMean[i]) * perChannel;
            wetMean[i] = (0.0f + w0[i]) * perChannel;
        }
    }
}
} // namespace

void QuorvelProcessor::feedScope (const float* const* dry, const float* const* wet, int nc, int n, int transport)
{
    const float perChannel = 1.0f / (float) nc;
    float dryMean[kScopeChunk], wetMean[kScopeChunk];

    // Locals, not the members: the compiler cannot keep members in registers across stores
    // through the sample pointers.
    ScopeEntry e = scopeAccumulator;
    int count = scopeCount;

    for (int from = 0; from < n;)
    {
        const int len = std::min (n - from, kScopeSamplesPerEntry - count);
        channelMeans (dry, wet, nc > 1, perChannel, from, len, dryMean, wetMean);

        int i = 0;
        if (count == 0)
        {
            e = { dryMean[0], dryMean[0], wetMean[0], wetMean[0], transport };
            i = 1;
        }
        // In sample order: of equal values (+0 and -0) the first one stays.
        for (; i < len; ++i)
        {
            e.dryMin = std::min (e.dryMin, dryMean[i]);
            e.dryMax = std::max (e.dryMax, dryMean[i]);
            e.wetMin = std::min (e.wetMin, wetMean[i]);
            e.wetMax = std::max (e.wetMax, wetMean[i]);
        }
        e.transport = transport;

        from += len;
        count += len;
        if (count == kScopeSamplesPerEntry)
        {
            count = 0;
            if (scopeFifo.getFreeSpace() > 0)
            {
                int start1, size1, start2, size2;
                scopeFifo.prepareToWrite (1, start1, size1, start2, size2);
                scopeEntries[(size_t) (size1 > 0 ? start1 : start2)] = e;
                scopeFifo.finishedWrite (1);
            }
        }
    }

    scopeAccumulator = e;
    scopeCount = count;
}

void QuorvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock (buffer, false);
}

void QuorvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock (buffer, true);
}

void QuorvelProcessor::runBlock (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int ch = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (ch == 0 || n == 0)
        return;
    const int nc = std::min (ch, 2);

    // Grows only when a host exceeds the block size it announced.
    preBuffer.setSize (2, n, false, false, true);
    wetBuffer.setSize (2, n, false, false, true);
    switchGains.setSize (1, n, false, false, true);

    const int transport = readTransport();
    const auto switches = switchFade.beginBlock (requestedSwitches(), n);

    auto setup = currentSetup();
    setup.stereo = ch >= 2;
    setup.pingPong = switches.pingPong;
    setup.spreadMs = qv::kSpreadMs[(size_t) switches.spread];

    const bool linkShape = isOn (params.linkShape);
    Curve left {}, right {};
    Steps stepsL {}, stepsR {};
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = curveL[i].load();
        right[i] = linkShape ? left[i] : curveR[i].load();
    }
    for (size_t i = 0; i < stepsL.size(); ++i)
    {
        stepsL[i] = pitchL[i].load();
        stepsR[i] = linkShape ? stepsL[i] : pitchR[i].load();
    }

    copyInputForRepeats (buffer, nc, n);
    preEq.process (preBuffer.getArrayOfWritePointers(), nc, n, eqSettings (0), isOn (params.preOn));
    preAnalyzer.push (preBuffer.getArrayOfReadPointers(), nc, n);

    const auto plan = qv::makePlan (setup.left, setup.right, setup.pingPong, setup.stereo, left, setup.spreadMs,
                                    &right, &stepsL, &stepsR, isOn (params.stackPitch));

    restartEngineIfLinesAreQuiet (plan, setup, transport);
    trackQuietInput (nc, n);
    runRepeats (plan, setup, (qv::Mode) switches.mode, nc, n);

    auto* const* wet = wetBuffer.getArrayOfWritePointers();
    wetEffects.drive (wet, nc, n, params.drive->load() / 100.0f);

    postEq.process (wet, nc, n, eqSettings (1), isOn (params.postOn));
    postAnalyzer.push (wetBuffer.getArrayOfReadPointers(), nc, n);

    if (ch >= 2)
        wetEffects.width (wet, n, params.width->load() / 100.0f, switches.imager && switches.spread == 0);

    wetEffects.duck (wet, buffer.getArrayOfReadPointers(), nc, n, params.duck->load() / 100.0f);

    bypassRamp.setTarget (bypassed ? 0.0f : 1.0f);
    mixAndFeedScope (buffer, nc, n, transport);
    switchFade.endBlock();

    for (int c = nc; c < ch; ++c)
        buffer.clear (c, 0, n);
}

double QuorvelProcessor::getTailLengthSeconds() const { return qv::kTailSeconds; }
bool QuorvelProcessor::acceptsMidi() const { return false; }
bool QuorvelProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return new QuorvelEditor (*this);
}

bool QuorvelProcessor::hasEditor() const { return true; }
int QuorvelProcessor::getNumPrograms() { return 1; }
int QuorvelProcessor::getCurrentProgram() { return 0; }
void QuorvelProcessor::setCurrentProgram (int) {}
const juce::String QuorvelProcessor::getProgramName (int) { return {}; }
void QuorvelProcessor::changeProgramName (int, const juce::String&) {}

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
