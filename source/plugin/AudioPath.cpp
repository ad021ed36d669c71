#include "plugin/AudioPath.h"

#include <cmath>
#include <limits>

namespace
{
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

AudioPath::AudioPath (const ParameterValues& parameterValues, const DrawnModel& drawnModel)
    : params (parameterValues), drawn (drawnModel)
{
}

void AudioPath::setTempo (double newBpm)
{
    bpm.store (newBpm);
}

uint64_t AudioPath::transpositionsInUse() const
{
    const auto shape = drawn.snapshot();
    return qv::transpositionsFor (shape.pitchL, shape.pitchR, isOn (params.stackPitch));
}

bool AudioPath::followTranspositions()
{
    return delay.useTranspositions (transpositionsInUse());
}

DelaySetup AudioPath::currentSetup() const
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

    DelaySetup setup;
    setup.left = layoutOf (params.timeL, params.divisionL, params.repeatsL);

    const bool linkTime = isOn (params.linkTime);
    setup.right = layoutOf (linkTime ? params.timeL : params.timeR,
                            linkTime ? params.divisionL : params.divisionR,
                            isOn (params.linkFeedback) ? params.repeatsL : params.repeatsR);

    setup.pingPong = isOn (params.pingPong);
    setup.spreadMs = qv::kSpreadMs[(size_t) choiceIndex (params.spread, (int) qv::kSpreadMs.size() - 1)];
    return setup;
}

void AudioPath::prepare (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedSampleRate.store (sampleRate);

    delay.prepare (sampleRate, transpositionsInUse());
    drive.prepare (sampleRate);
    width.prepare (sampleRate);
    duck.prepare (sampleRate);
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
    rest.prepare (sampleRate);
}

std::array<qv::EqBand, 6> AudioPath::eqSettings (int stage) const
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

int AudioPath::readTransport (juce::AudioPlayHead* head)
{
    if (head != nullptr)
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

void AudioPath::copyInputForRepeats (const juce::AudioBuffer<float>& buffer, int nc, int n)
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

qv::RepeatSwitches AudioPath::requestedSwitches() const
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
void AudioPath::restartEngineIfLinesAreQuiet (const qv::Plan& plan, const DelaySetup& setup, int transport)
{
    const bool startingOrStopped = transport != kTransportPlaying || lastTransport != kTransportPlaying;
    lastTransport = transport;
    const double fs = delay.getSampleRate();
    if (! startingOrStopped || quietSamples <= (juce::int64) (qv::kQuietMarginSeconds * fs))
        return;

    if (quietSamples > qv::RestTracker::ringingSamples (plan, setup.left.ms, setup.right.ms, fs))
        delay.restartFromSilence();
}

void AudioPath::trackQuietInput (int nc, int n)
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

void AudioPath::runRepeats (const qv::Plan& plan, const DelaySetup& setup, qv::Mode mode, int nc, int n)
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

void AudioPath::mixAndFeedScope (juce::AudioBuffer<float>& buffer, int nc, int n, int transport)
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
void AudioPath::mixWithMovingGains (juce::AudioBuffer<float>& buffer, int nc, int n)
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
constexpr int kScopeChunk = AudioPath::kScopeSamplesPerEntry;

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

void AudioPath::feedScope (const float* const* dry, const float* const* wet, int nc, int n, int transport)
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
            scopeQueue.push (e);
        }
    }

    scopeAccumulator = e;
    scopeCount = count;
}

// A resting block shows as silence, dry and wet, an entry at a time rather than a sample.
void AudioPath::feedScopeSilence (int n, int transport)
{
    for (int left = n; left > 0;)
    {
        const int len = std::min (left, kScopeSamplesPerEntry - scopeCount);
        if (scopeCount == 0)
            scopeAccumulator = { 0.0f, 0.0f, 0.0f, 0.0f, transport };
        auto& e = scopeAccumulator;
        e.dryMin = std::min (e.dryMin, 0.0f);
        e.dryMax = std::max (e.dryMax, 0.0f);
        e.wetMin = std::min (e.wetMin, 0.0f);
        e.wetMax = std::max (e.wetMax, 0.0f);
        e.transport = transport;
        left -= len;
        scopeCount += len;
        if (scopeCount == kScopeSamplesPerEntry)
        {
            scopeCount = 0;
            scopeQueue.push (e);
        }
    }
}

int AudioPath::restUntilAudible (juce::AudioBuffer<float>& buffer, int nc, bool bypassed, juce::AudioPlayHead* playHead)
{
    const int n = buffer.getNumSamples();
    const int quiet = rest.quietLead (buffer.getArrayOfReadPointers(), nc, n);

    // Nothing sounds in the repeats, so the output is the dry part of the mix. The input is below
    // the quiet level here, so taking a changed mix at once steps nothing anyone could hear.
    const float wetShare = bypassed ? 0.0f : juce::jlimit (0.0f, 1.0f, params.mix->load() / 100.0f);
    if (wetShare > 0.0f && quiet > 0)
        for (int c = 0; c < nc; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), 1.0f - wetShare, quiet);
    for (int c = nc; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, quiet);

    preQueue.pushSilence (quiet);
    postQueue.pushSilence (quiet);
    lastTransport = readTransport (playHead);
    feedScopeSilence (quiet, lastTransport);

    if (quiet < n)
        wakeFromRest();
    return quiet;
}

// Everything that carries sound from block to block starts again as a prepare leaves it, so the
// first audible sample comes out exactly as from a freshly prepared path, with the settings as
// they are now rather than ramps from the ones before the rest.
void AudioPath::wakeFromRest()
{
    delay.restartFromSilence();
    drive.restartFromSilence();
    width.restartFromSilence();
    duck.restartFromSilence();
    preEq.reset = true;
    postEq.reset = true;
    for (auto* ramp : { &mixRamp, &colorRamp, &bypassRamp })
        ramp->jumpToNextTarget();
    switchFade.prepare (delay.getSampleRate());
}

void AudioPath::process (juce::AudioBuffer<float>& buffer, bool bypassed, juce::AudioPlayHead* playHead)
{
    const int ch = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (ch == 0 || n == 0)
        return;
    const int nc = std::min (ch, 2);

    // The path rests from the sample where everything has rung out and wakes on the first
    // audible one, wherever the host's blocks fall: each stretch runs as a block of its own.
    for (int from = 0; from < n;)
    {
        if (rest.isResting())
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), ch, from, n - from);
            from += restUntilAudible (part, nc, bypassed, playHead);
            continue;
        }
        const float* in[2] { buffer.getReadPointer (0, from), buffer.getReadPointer (nc - 1, from) };
        const int awake = rest.awakeLength (in, nc, n - from);
        if (awake == n)
        {
            processAwake (buffer, bypassed, playHead);  // the usual case: the whole block sounds
        }
        else if (awake > 0)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), ch, from, awake);
            processAwake (part, bypassed, playHead);
        }
        from += awake;
    }
}

void AudioPath::processAwake (juce::AudioBuffer<float>& buffer, bool bypassed, juce::AudioPlayHead* playHead)
{
    juce::ScopedNoDenormals noDenormals;

    const int ch = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    const int nc = std::min (ch, 2);

    // Grows only when a host exceeds the block size it announced.
    preBuffer.setSize (2, n, false, false, true);
    wetBuffer.setSize (2, n, false, false, true);
    switchGains.setSize (1, n, false, false, true);

    const int transport = readTransport (playHead);
    const auto switches = switchFade.beginBlock (requestedSwitches(), n);

    auto setup = currentSetup();
    setup.stereo = ch >= 2;
    setup.pingPong = switches.pingPong;
    setup.spreadMs = qv::kSpreadMs[(size_t) switches.spread];

    const auto shape = drawn.snapshot();

    copyInputForRepeats (buffer, nc, n);
    preEq.process (preBuffer.getArrayOfWritePointers(), nc, n, eqSettings (0), isOn (params.preOn));
    preQueue.push (preBuffer.getArrayOfReadPointers(), nc, n);

    const auto plan = qv::makePlan (setup.left, setup.right, setup.pingPong, setup.stereo, shape.curveL, setup.spreadMs,
                                    &shape.curveR, &shape.pitchL, &shape.pitchR, isOn (params.stackPitch));

    restartEngineIfLinesAreQuiet (plan, setup, transport);
    trackQuietInput (nc, n);
    runRepeats (plan, setup, (qv::Mode) switches.mode, nc, n);

    auto* const* wet = wetBuffer.getArrayOfWritePointers();
    drive.process (wet, nc, n, params.drive->load() / 100.0f);

    postEq.process (wet, nc, n, eqSettings (1), isOn (params.postOn));
    postQueue.push (wetBuffer.getArrayOfReadPointers(), nc, n);

    if (ch >= 2)
        width.process (wet, n, params.width->load() / 100.0f, switches.imager && switches.spread == 0);

    duck.process (wet, buffer.getArrayOfReadPointers(), nc, n, params.duck->load() / 100.0f);

    bypassRamp.setTarget (bypassed ? 0.0f : 1.0f);
    mixAndFeedScope (buffer, nc, n, transport);
    switchFade.endBlock();

    for (int c = nc; c < ch; ++c)
        buffer.clear (c, 0, n);

    rest.setRinging (qv::RestTracker::ringingSamples (plan, setup.left.ms, setup.right.ms, delay.getSampleRate()));
}

