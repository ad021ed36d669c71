#include "PitchShifter.h"

#include "Constants.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace qv
{
namespace
{
// SoundTouch takes its lengths in milliseconds of a sample rate it is told. Telling it 1000 Hz
// makes a millisecond one sample, so the lengths pass through exactly whatever the real rate.
constexpr unsigned kVirtualSampleRate = 1000;

constexpr int kChunkFrames = 512;        // input interleaved per SoundTouch call
constexpr int kMaxGrainChannels = 8;     // the engine runs two
constexpr int kPrimeFrames = 8192;       // one large block at setup grows every internal buffer
constexpr int kTimingMargin = 32;        // slack on top of the measured backlog
constexpr int kMeasureStepFrames = 16;   // granularity of the backlog measurement
constexpr int kMeasureBursts = 16;
constexpr int kHitSpacingBlocks = 7;     // between timing hits, in stretcher blocks
constexpr float kHitDecay = 3.45f;       // natural-log amplitude decay over a timing hit: -30 dB

// Down to a semitone, SoundTouch keeps every part of a short sound; from two semitones down
// it drops enough of the stream to lose one, and the onset grains take the starts of sounds.
constexpr float kGrainsBelowFactor = 0.93f;  // between 2^(-1/12) = 0.944 and 2^(-2/12) = 0.891
// The onset window's times, in SoundTouch sequences (60 ms in use).
constexpr double kOnsetFadeSequences = 1.0 / 12.0;
constexpr double kOnsetPeakReleaseSequences = 1.0 / 6.0;
constexpr double kOnsetAverageSequences = 2.0;
// The start of a sound that goes to the grains alone: the attack, which holds most of a
// drum-like hit's energy. Played whole but lowered, it comes out 1/factor times as long, so
// the span is short; the rest of a sound goes on through the stretcher.
constexpr double kOnsetSpanSequences = 1.0 / 6.0;

void applySettings (soundtouch::SoundTouch& st, int channels, int blockSamples, int intervalSamples)
{
    st.setChannels ((unsigned) channels);
    st.setSampleRate (kVirtualSampleRate);
    st.setSetting (SETTING_SEQUENCE_MS, std::max (1, blockSamples));
    st.setSetting (SETTING_SEEKWINDOW_MS, std::max (1, intervalSamples));
    st.setSetting (SETTING_OVERLAP_MS, std::max (1, blockSamples * 2 / 15));
    // The full seek costs several times more and 49 shifters may run at once.
    st.setSetting (SETTING_USE_QUICKSEEK, 1);
    // Transposing up resamples down; without the anti-alias filter the treble folds back.
    st.setSetting (SETTING_USE_AA_FILTER, 1);
}

/** Index of the last non-zero value of x[0, n), or -1. */
int lastNonZero (const float* x, int n)
{
    while (n > 0 && x[n - 1] == 0.0f)
        --n;
    return n - 1;
}

float semitoneFactor (int semitones)
{
    return (float) std::pow (2.0, semitones / 12.0);
}

/** Deterministic noise for the timing hits: the same figures on every platform. */
class HitNoise
{
public:
    float next()
    {
        state = state * 1664525u + 1013904223u;
        const float white = (float) (state >> 8) / (float) (1u << 23) - 1.0f;
        smooth += 0.4f * (white - smooth);  // a gentle low-pass: a drum-like, not a hiss-like, hit
        return smooth;
    }

private:
    uint32_t state = 0x2545f491u;
    float smooth = 0.0f;
};

/** Pushes spaced, decaying noise hits through a fresh stretcher. The delay is the mean offset
    of the hits' energy centres, weighted by what came out: that is where a listener places a
    short sound, and an onset would misplace it, since the stretcher smears a hit into a few
    copies whose first one comes early when transposing up. The tail is the furthest any hit's
    output reaches past the hit's end. */
PitchShifter::Timing runTiming (int channels, int blockSamples, int intervalSamples, float factor)
{
    soundtouch::SoundTouch st;
    applySettings (st, channels, blockSamples, intervalSamples);
    st.setPitch (factor);

    const int b = std::max (64, blockSamples);
    const int hitLength = b / 2;
    const float decayPerSample = kHitDecay / (float) hitLength;

    std::vector<int> starts;
    for (int k = 0; k < kMeasureBursts; ++k)
        // Where a sound falls in SoundTouch's sequence grid changes how it comes out; the
        // hits step through that grid so that their mean is the mean behaviour.
        starts.push_back (2 * b + k * kHitSpacingBlocks * b + (int) (std::fmod (k * 0.618034, 1.0) * b));
    const int total = starts.back() + kHitSpacingBlocks * b;

    std::vector<float> input ((size_t) total, 0.0f);
    HitNoise noise;
    for (int s : starts)
        for (int n = 0; n < hitLength; ++n)
            input[(size_t) (s + n)] = 0.3f * noise.next() * std::exp (-decayPerSample * (float) n);

    std::vector<float> frameIn ((size_t) (kMeasureStepFrames * channels), 0.0f);
    std::vector<float> received;
    std::vector<float> output;
    output.reserve ((size_t) total + 1024);

    int64_t fed = 0, produced = 0, backlog = 0;
    for (int pos = 0; pos < total; pos += kMeasureStepFrames)
    {
        const int n = std::min (kMeasureStepFrames, total - pos);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                frameIn[(size_t) (i * channels + c)] = input[(size_t) (pos + i)];
        st.putSamples (frameIn.data(), (unsigned) n);
        fed += n;

        received.resize ((size_t) std::max (1u, st.numSamples()) * (size_t) channels);
        const unsigned got = st.receiveSamples (received.data(), st.numSamples());
        for (unsigned i = 0; i < got; ++i)
            output.push_back (received[(size_t) i * (size_t) channels]);
        produced += got;
        // A call ending anywhere up to the next step sees at least this much output.
        backlog = std::max (backlog, fed + kMeasureStepFrames - produced);
    }

    auto centre = [] (const std::vector<float>& x, int from, int to, double& energy)
    {
        double moment = 0;
        energy = 0;
        for (int i = std::max (0, from); i < std::min ((int) x.size(), to); ++i)
        {
            const double e = (double) x[(size_t) i] * x[(size_t) i];
            energy += e;
            moment += e * i;
        }
        return energy > 0 ? moment / energy : 0.0;
    };

    double weightedOffset = 0, weights = 0;
    int tail = 0;
    for (int s : starts)
    {
        // Each hit's output lies within two blocks before and four after it, clear of its
        // neighbours' (transposing up, a hit's first copy comes up to a block early).
        const int from = s - 2 * b, to = s + 4 * b;
        double inEnergy = 0, outEnergy = 0;
        const double inCentre = centre (input, from, to, inEnergy);
        const double outCentre = centre (output, from, to, outEnergy);
        weightedOffset += outEnergy * (outCentre - inCentre);
        weights += outEnergy;
        for (int i = std::min ((int) output.size(), to) - 1; i >= s; --i)
            if (output[(size_t) i] != 0.0f)
            {
                tail = std::max (tail, i - (s + hitLength - 1));
                break;
            }
    }

    PitchShifter::Timing t;
    t.delay = weights > 0 ? (int) std::lround (weightedOffset / weights) : 0;
    t.backlog = (int) backlog + kTimingMargin;
    t.tail = tail + kTimingMargin;
    return t;
}

std::mutex& timingMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

PitchShifter::Timing PitchShifter::measureTiming (int channels, int blockSamples, int intervalSamples, float factor)
{
    using Key = std::tuple<int, int, int, float>;
    static std::map<Key, Timing> cache;

    const Key key { channels, blockSamples, intervalSamples, factor };
    {
        std::lock_guard<std::mutex> lock (timingMutex());
        if (auto it = cache.find (key); it != cache.end())
            return it->second;
    }
    const auto t = runTiming (channels, blockSamples, intervalSamples, factor);
    std::lock_guard<std::mutex> lock (timingMutex());
    cache[key] = t;
    return t;
}

int PitchShifter::commonLatency (int channels, int blockSamples, int intervalSamples)
{
    int latency = 0;
    for (int s = kMinSemitones; s <= kMaxSemitones; ++s)
    {
        const auto t = measureTiming (channels, blockSamples, intervalSamples, semitoneFactor (s));
        latency = std::max (latency, t.backlog + t.delay);
    }
    return latency;
}

PitchShifter::PitchShifter() = default;
PitchShifter::~PitchShifter() = default;
PitchShifter::PitchShifter (PitchShifter&&) noexcept = default;
PitchShifter& PitchShifter::operator= (PitchShifter&&) noexcept = default;

void PitchShifter::configure (int numChannels, int block, int interval)
{
    channels = std::max (1, numChannels);
    blockSamples = std::max (1, block);
    intervalSamples = std::max (1, interval);
    targetLatency = commonLatency (channels, blockSamples, intervalSamples);

    stretcher = std::make_unique<soundtouch::SoundTouch>();
    applySettings (*stretcher, channels, blockSamples, intervalSamples);

    // Padding is at most the latency plus the furthest SoundTouch trims ahead (under a block);
    // then one call's worth of input and a burst of output on top.
    queueFrames = targetLatency + 2 * blockSamples + 2 * kPrimeFrames;
    queue.assign ((size_t) queueFrames * (size_t) channels, 0.0f);
    interleaved.assign ((size_t) kPrimeFrames * (size_t) channels, 0.0f);

    setTransposeFactor (factor);
}

void PitchShifter::setTransposeFactor (float newFactor)
{
    factor = newFactor;
    if (stretcher == nullptr)
        return;

    stretcher->setPitch (factor);
    const auto t = measureTiming (channels, blockSamples, intervalSamples, factor);
    stretchDelay = t.delay;
    // Off the semitone grid a factor may need more than the common latency; it then gets its own.
    queuePadding = std::max (targetLatency - t.delay, t.backlog);
    queuePadding = std::min (queuePadding, queueFrames - 2 * kPrimeFrames);
    // The queue's padding delays the stretcher's stream, its tail included. How far the tail
    // reaches varies with where a sound ends in the sequence grid, by more than the timing
    // hits sample: a seek window on top covers that.
    holdFrames = queuePadding + std::max (0, t.tail) + intervalSamples;
    setUpGrains();

    // SoundTouch grows its buffers on first use; one block larger than any later call sizes
    // them now, so that processing never has to.
    std::fill (interleaved.begin(), interleaved.end(), 0.0f);
    stretcher->putSamples (interleaved.data(), (unsigned) kPrimeFrames);
    while (stretcher->numSamples() > 0)
        if (stretcher->receiveSamples (std::min (stretcher->numSamples(), (unsigned) kPrimeFrames)) == 0)
            break;
    reset();
}

void PitchShifter::setUpGrains()
{
    grainsOn = factor < kGrainsBelowFactor && channels <= kMaxGrainChannels;
    if (! grainsOn)
    {
        grains = {};
        std::vector<float>().swap (grainShares);
        return;
    }

    auto sequences = [this] (double n) { return std::max (1, (int) std::lround (n * blockSamples)); };
    OnsetWindow::Timing t;
    t.span = sequences (kOnsetSpanSequences);
    t.fade = sequences (kOnsetFadeSequences);
    t.peakRelease = sequences (kOnsetPeakReleaseSequences);
    t.average = sequences (kOnsetAverageSequences);
    onsets.configure (t);
    grains.configure (channels, factor, latency(), t.span + t.fade);

    grainShares.assign ((size_t) kChunkFrames, 0.0f);
    holdFrames = std::max (holdFrames, grains.reach());
}

void PitchShifter::splitOnsets (const float* const* in, int offset, int numFrames)
{
    float* shares = grainShares.data();
    std::fill_n (shares, numFrames, 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numFrames; ++i)
            shares[i] = std::max (shares[i], std::abs (in[c][offset + i]));

    bool anyShare = false;
    for (int i = 0; i < numFrames; ++i)
    {
        shares[i] = onsets.next (shares[i]);
        anyShare = anyShare || shares[i] > 0.0f;
    }
    if (! anyShare)
        return;
    for (int i = 0; i < numFrames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] *= 1.0f - shares[i];
}

void PitchShifter::reset()
{
    if (stretcher != nullptr)
        stretcher->clear();
    grains.reset();
    onsets.reset();
    readFrame = 0;
    readyFrames = 0;
    owedFrames = 0;
    lateTotal = 0;
    framesSinceSound = holdFrames;
    queueSilence (queuePadding);
}

void PitchShifter::queueSilence (int numFrames)
{
    numFrames = std::min (numFrames, queueFrames - readyFrames);
    for (int i = 0; i < numFrames; ++i)
    {
        const int w = (readFrame + readyFrames) % queueFrames;
        std::fill_n (queue.begin() + (ptrdiff_t) w * channels, channels, 0.0f);
        ++readyFrames;
    }
}

void PitchShifter::drainStretcher()
{
    while (stretcher->numSamples() > 0)
    {
        if (owedFrames > 0)
        {
            const auto dropped = stretcher->receiveSamples ((unsigned) std::min<int64_t> (owedFrames, stretcher->numSamples()));
            owedFrames -= dropped;
            if (dropped == 0)
                break;
            continue;
        }

        const int space = queueFrames - readyFrames;
        if (space <= 0)
            break;  // left inside SoundTouch until the queue has room
        const int w = (readFrame + readyFrames) % queueFrames;
        const int contiguous = std::min (space, queueFrames - w);
        const auto got = (int) stretcher->receiveSamples (queue.data() + (size_t) w * (size_t) channels, (unsigned) contiguous);
        if (got == 0)
            break;
        readyFrames += got;
    }
}

void PitchShifter::process (const float* const* in, int numIn, float* const* out, int numOut)
{
    const int n = std::min (numIn, numOut);
    if (stretcher == nullptr)
    {
        for (int c = 0; c < channels; ++c)
            std::fill_n (out[c], std::max (0, numOut), 0.0f);
        return;
    }

    for (int done = 0; done < n;)
    {
        const int m = std::min (kChunkFrames, n - done);

        for (int i = 0; i < m; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = in[c][done + i];
        // From the end: while sound plays, the last sample is rarely zero.
        const int last = lastNonZero (interleaved.data(), m * channels);
        framesSinceSound = last >= 0 ? m - 1 - last / channels : std::min (holdFrames, framesSinceSound + m);
        if (grainsOn)
            splitOnsets (in, done, m);
        stretcher->putSamples (interleaved.data(), (unsigned) m);
        drainStretcher();

        const int take = std::min (m, readyFrames);
        for (int i = 0; i < take; ++i)
        {
            const float* frame = queue.data() + (size_t) readFrame * (size_t) channels;
            for (int c = 0; c < channels; ++c)
                out[c][done + i] = frame[c];
            readFrame = (readFrame + 1) % queueFrames;
        }
        readyFrames -= take;
        for (int c = 0; c < channels; ++c)
            std::fill (out[c] + done + take, out[c] + done + m, 0.0f);
        owedFrames += m - take;
        lateTotal += m - take;
        if (grainsOn)
            grains.process (in, grainShares.data(), done, out, done, m);

        done += m;
    }

    for (int c = 0; c < channels; ++c)
        std::fill (out[c] + n, out[c] + std::max (n, numOut), 0.0f);
}
} // namespace qv
