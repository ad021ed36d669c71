#pragma once

// The soak scenario: what a busy session does to a plug-in, driven by one seed. Shared by the
// hosted soak tool (the built VST3), the in-process soak test (the sanitizer builds) and the
// worst-block benchmark. Everything goes through juce::AudioProcessor, so the same code drives
// QuorvelProcessor directly and a hosted instance of the binary.

#include "plugin/PluginProcessor.h"
#include "dsp/Eq.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace soak
{
inline constexpr std::array<double, 5> kSampleRates { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
inline constexpr int kMaxBlock = 4096;
inline constexpr float kWetLimit = 2.0f;          // the engine soft-limits the repeats to this
inline constexpr float kDriveLimit = 2.5f;        // drive output stays below this for a wet signal within ±2
inline constexpr double kBoundWindowSeconds = 0.5; // filter memory and glides outlive a settings change
// Below this a block's fixed costs (plan, EQ coefficients) dwarf its duration; the worst-block
// ratio is only meaningful for blocks at least this long.
inline constexpr int kRatioMinBlock = 256;
inline constexpr std::array<int, 6> kAnnouncedBlocks { 64, 256, 512, 1024, 2048, kMaxBlock };

struct Options
{
    uint64_t seed = 1;
    double audioSeconds = 600.0;
    int announcedBlock = 0;           // the block size passed to prepareToPlay; 0: random per prepare
    bool oversizeBlocks = true;       // now and then a block larger than announced
    bool reprepare = true;            // now and then prepareToPlay at another rate and size
    double sampleRate = 0.0;          // 0: random from kSampleRates
    int fixedBlock = 0;               // non-zero: every block has this size
    bool badSamples = true;           // NaN, infinities and denormals in the input
    bool stateThread = true;
    bool checkOutput = true;
};

/** A parameter-only processor holding Quorvel's layout: names, identifiers and ranges, so the
    scenario can write state XML and reason about values without an instance of the plug-in. */
class ParameterSpace : public juce::AudioProcessor
{
public:
    ParameterSpace() : apvts (*this, nullptr, "Quorvel", QuorvelProcessor::createLayout())
    {
        for (auto* p : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            jassert (ranged != nullptr);
            byId[ranged->getParameterID()] = (int) params.size();
            params.push_back (ranged);
        }
    }

    int indexOf (const juce::String& id) const
    {
        const auto found = byId.find (id);
        return found == byId.end() ? -1 : found->second;
    }

    int size() const { return (int) params.size(); }
    juce::RangedAudioParameter& at (int i) const { return *params[(size_t) i]; }

    const juce::String getName() const override { return "ParameterSpace"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioProcessorValueTreeState apvts;
    std::vector<juce::RangedAudioParameter*> params;
    std::map<juce::String, int> byId;
};

/** The plug-in's own parameters, in layout order: a wrapper's bypass switch and the VST3's
    program change parameter ("Program", which comes with a program list) left out. */
inline std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioProcessor& p)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() && param->getName (100) != "Program")
            result.push_back (param);
    return result;
}

using Rng = std::mt19937_64;

inline double uniform (Rng& rng) { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); }
inline int between (Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
inline bool chance (Rng& rng, double p) { return uniform (rng) < p; }

/** A random normalised value for a parameter: often a range end, a whole step for choices. */
inline float randomValue (Rng& rng, const juce::RangedAudioParameter& p)
{
    const int steps = p.getNumSteps();
    const bool discrete = steps >= 2 && steps < 1000;
    if (chance (rng, 0.3))
        return chance (rng, 0.5) ? 0.0f : 1.0f;
    if (discrete)
        return (float) between (rng, 0, steps - 1) / (float) (steps - 1);
    return (float) uniform (rng);
}

/** Normalised values of every parameter, as the scenario last set them. */
using Values = std::vector<float>;

/** The settings that bound the wet signal after the engine's limit: the drive, the post-EQ and
    the width stage can raise it, the duck only lowers it. */
class WetBound
{
public:
    explicit WetBound (const ParameterSpace& s) : space (s)
    {
        postOn = s.indexOf (pid::postOn);
        width = s.indexOf (pid::width);
        imager = s.indexOf (pid::imager);
        for (int b = 0; b < eqpid::kBands; ++b)
            for (int f = 0; f < eqpid::kFieldsPerBand; ++f)
                band[(size_t) b][(size_t) f] = s.indexOf (QuorvelProcessor::eqParamId (1, b, eqpid::suffixes[f]));
    }

    /** The largest wet magnitude any mixture of the given settings can produce (with slack for
        filter transients), at sample rate fs. */
    double of (const std::vector<const Values*>& settings, double fs)
    {
        auto real = [this] (const Values& v, int index) { return space.at (index).convertFrom0to1 (v[(size_t) index]); };

        bool anyPost = false, anyImager = false;
        double widest = 0.0;
        for (const auto* v : settings)
        {
            anyPost = anyPost || real (*v, postOn) > 0.5f;
            anyImager = anyImager || real (*v, imager) > 0.5f;
            widest = std::max (widest, (double) real (*v, width) / 100.0);
        }

        double eq = 1.0;
        if (anyPost)
        {
            for (size_t b = 0; b < band.size(); ++b)
            {
                bool on = false;
                unsigned types = 0, slopes = 0;
                float gainLo = 1e9f, gainHi = -1e9f, qLo = 1e9f, qHi = 0.0f;
                for (const auto* v : settings)
                {
                    on = on || real (*v, band[b][eqpid::on]) > 0.5f;
                    types |= 1u << (int) real (*v, band[b][eqpid::type]);
                    slopes |= 1u << (int) real (*v, band[b][eqpid::slope]);
                    const float g = real (*v, band[b][eqpid::gain]), q = real (*v, band[b][eqpid::q]);
                    gainLo = std::min (gainLo, g);
                    gainHi = std::max (gainHi, g);
                    qLo = std::min (qLo, q);
                    qHi = std::max (qHi, q);
                }
                if (! on)
                    continue;
                double peak = 1.0;
                for (int type = 0; type < qv::kEqTypeCount; ++type)
                    if (types & (1u << type))
                        for (int slope = 0; slope < 4; ++slope)
                            if (slopes & (1u << slope))
                                for (float g : { gainLo, gainHi })
                                    for (float q : { qLo, qHi })
                                        peak = std::max (peak, bandPeak (type, g, q, slope, fs));
                // A filter's output can exceed its peak gain times the input's peak by the ratio
                // of its impulse response's L1 norm to that gain; 1.5 covers resonant sections.
                eq *= peak * 1.5;
            }
        }

        const double widthFactor = 1.0 + widest + (anyImager ? 5.0 * std::max (0.0, widest - 1.0) : 0.0);
        return kDriveLimit * eq * widthFactor * 2.0;
    }

private:
    /** Peak magnitude response of one band over frequency and over where its centre sits. */
    double bandPeak (int type, float gainDb, float q, int slope, double fs)
    {
        const bool cut = type == qv::kEqLowCut || type == qv::kEqHighCut;
        const auto key = std::make_tuple (type, cut ? slope : 0, (int) std::lround (gainDb * 4.0f),
                                          (int) std::lround (std::log (q) * 40.0), (int) fs);
        if (const auto found = cache.find (key); found != cache.end())
            return found->second;

        double peak = 0.0;
        for (double centre : { 10.0, 1000.0, 0.3 * fs, 0.49 * fs })
        {
            qv::EqBand b;
            b.on = true;
            b.type = type;
            b.freq = (float) centre;
            b.gain = (float) std::get<2> (key) / 4.0f;
            b.q = std::exp ((float) std::get<3> (key) / 40.0f);
            b.slope = slope;
            std::array<qv::Sos, qv::kEqMaxSections> sections {};
            const int n = qv::eqSections (b, fs, sections);
            auto magnitude = [&] (double hz)
            {
                const auto z = std::polar (1.0, -qv::kTwoPi * hz / fs);
                double m = 1.0;
                for (int s = 0; s < n; ++s)
                {
                    const auto& c = sections[(size_t) s];
                    m *= std::abs (((double) c.b0 + (double) c.b1 * z + (double) c.b2 * z * z)
                                   / (1.0 + (double) c.a1 * z + (double) c.a2 * z * z));
                }
                return m;
            };
            for (int i = 0; i <= 160; ++i)
                peak = std::max (peak, magnitude (5.0 * std::pow (0.5 * fs / 5.0, i / 160.0)));
            for (double f : { 0.9, 0.95, 0.98, 0.99, 1.0, 1.01, 1.02, 1.05, 1.1 })
                peak = std::max (peak, magnitude (std::min (0.5 * fs, centre * f)));
        }
        cache[key] = peak;
        return peak;
    }

    const ParameterSpace& space;
    int postOn = -1, width = -1, imager = -1;
    std::array<std::array<int, eqpid::kFieldsPerBand>, eqpid::kBands> band {};
    std::map<std::tuple<int, int, int, int, int>, double> cache;
};

/** Random drawn data in the plug-in's state format: 128 curve values with five decimals, 64
    pitch steps; sometimes the right side is missing or a count is wrong, as old or damaged
    states have it. */
inline juce::String randomCurve (Rng& rng)
{
    juce::StringArray values;
    const int shape = between (rng, 0, 3);
    const int count = chance (rng, 0.05) ? 127 : qv::kCurvePoints;
    for (int i = 0; i < count; ++i)
    {
        double v = shape == 0 ? uniform (rng) : shape == 1 ? 1.0 : shape == 2 ? 1.0 - i / 127.0 : uniform (rng) * 1.6 - 0.3;
        values.add (juce::String (v, 5));
    }
    return values.joinIntoString (",");
}

inline juce::String randomPitch (Rng& rng)
{
    juce::StringArray steps;
    const bool silent = chance (rng, 0.25);
    const bool wide = chance (rng, 0.2);
    for (int i = 0; i < qv::kPitchSteps; ++i)
        steps.add (juce::String (silent ? 0 : wide ? between (rng, -30, 30) : between (rng, -24, 24)));
    return steps.joinIntoString (",");
}

/** A saved state as the plug-in writes it (root "Quorvel", the drawn arrays as attributes,
    one PARAM per parameter), with random values; `values` receives the normalised values. */
inline juce::MemoryBlock randomState (Rng& rng, const ParameterSpace& space, Values& values)
{
    juce::XmlElement root ("Quorvel");
    root.setAttribute ("curve", randomCurve (rng));
    root.setAttribute ("pitch", randomPitch (rng));
    if (chance (rng, 0.8))
    {
        root.setAttribute ("curveR", randomCurve (rng));
        root.setAttribute ("pitchR", randomPitch (rng));
    }
    values.assign ((size_t) space.size(), 0.0f);
    for (int i = 0; i < space.size(); ++i)
    {
        auto& p = space.at (i);
        values[(size_t) i] = p.convertTo0to1 (p.convertFrom0to1 (randomValue (rng, p)));
        auto* e = root.createNewChildElement ("PARAM");
        e->setAttribute ("id", p.getParameterID());
        e->setAttribute ("value", p.convertFrom0to1 (values[(size_t) i]));
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

/** A tempo and transport that change now and then, as a host's play head reports them. */
class SoakPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        info.setIsPlaying (playing.load());
        return info;
    }

    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> playing { true };
};

struct Report
{
    int64_t blocks = 0, samples = 0, prepares = 0, stateLoads = 0, stateSaves = 0, badInputs = 0, editorCycles = 0;
    int64_t violations = 0;
    double audioSeconds = 0.0;
    double worstBlockSeconds = 0.0;     // wall time of the block with the worst ratio below
    double worstBlockRatio = 0.0;       // wall time over duration, blocks of kRatioMinBlock or more
    float peakOutput = 0.0f;
    juce::String firstViolation;
};

/** Runs the scenario on one processor: `runAudio` on the audio thread, `runStates` on a
    second thread. The caller owns the message thread (for the editor). */
class Soak
{
public:
    /** How the state thread reaches the processor; a hosted instance wraps these. */
    std::function<void (const juce::MemoryBlock&)> loadState;
    std::function<juce::MemoryBlock()> saveState;
    /** Called after every block with the wall time and the thread's CPU time that processBlock
        took; the CPU time leaves out preemption by other processes. For benchmarks. */
    std::function<void (int64_t block, double wallSeconds, double cpuSeconds)> blockTimed;

    Soak (juce::AudioProcessor& p, Options o)
        : plugin (p), options (o), params (ownParameters (p)), bound (space), rng (o.seed), stateRng (o.seed ^ 0x5eedu)
    {
        jassert ((int) params.size() == space.size());
        model.resize ((size_t) space.size());
        for (size_t i = 0; i < params.size(); ++i)
            model[i] = params[i]->getValue();
        loadState = [this] (const juce::MemoryBlock& b) { plugin.setStateInformation (b.getData(), (int) b.getSize()); };
        saveState = [this]
        {
            juce::MemoryBlock b;
            plugin.getStateInformation (b);
            return b;
        };
        plugin.setPlayHead (&playHead);
    }

    ~Soak() { plugin.setPlayHead (nullptr); }

    /** Names of the plug-in's parameters that differ from the layout's; empty when they match. */
    juce::String parameterMismatch() const
    {
        if ((int) params.size() != space.size())
            return "parameter count " + juce::String ((int) params.size()) + " instead of " + juce::String (space.size());
        for (int i = 0; i < space.size(); ++i)
            if (params[(size_t) i]->getName (100) != space.at (i).getName (100))
                return "parameter " + juce::String (i) + " is " + params[(size_t) i]->getName (100);
        return {};
    }

    void runAudio()
    {
        prepare (options.sampleRate > 0.0 ? options.sampleRate : kSampleRates[(size_t) between (rng, 0, 4)]);
        const double goal = options.audioSeconds;
        juce::AudioBuffer<float> buffer (2, 2 * kMaxBlock), input (2, 2 * kMaxBlock);
        juce::MidiBuffer midi;

        while (report.audioSeconds < goal && (options.checkOutput ? report.violations == 0 : true))
        {
            if (options.reprepare && chance (rng, 0.002))
                prepare (kSampleRates[(size_t) between (rng, 0, 4)]);

            const int n = blockSize();
            buffer.setSize (2, n, false, false, true);
            makeInput (buffer, n);
            for (int c = 0; c < 2; ++c)
                input.copyFrom (c, 0, buffer, c, 0, n);

            const double wet = automate();
            if (chance (rng, 0.01))
                playHead.bpm = std::array<double, 6> { 0.0, 20.0, 60.0, 120.0, 174.0, 400.0 }[(size_t) between (rng, 0, 5)];
            if (chance (rng, 0.005))
                playHead.playing = ! playHead.playing.load();

            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            plugin.processBlock (buffer, midi);
            const double cpu = threadCpuSeconds() - cpuStart;
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            if (blockTimed)
                blockTimed (report.blocks, seconds, cpu);
            // A state may have landed while the block ran; its values count for this block too.
            const double wetLate = lateStatesBound();
            const double wetBound = wetLate > 0.0 ? windowMax (std::max (wet, wetLate)) : wet;

            const double duration = n / rate;
            if (seconds / duration > report.worstBlockRatio && n >= kRatioMinBlock)
            {
                report.worstBlockRatio = seconds / duration;
                report.worstBlockSeconds = seconds;
            }
            if (options.checkOutput)
                check (input, buffer, n, wetBound);

            ++report.blocks;
            report.samples += n;
            report.audioSeconds += duration;
        }
        done = true;
    }

    /** Loads random and saved states while the audio runs, until it ends. */
    void runStates()
    {
        std::vector<std::pair<juce::MemoryBlock, Values>> saved;
        while (! done)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (between (stateRng, 5, 60)));
            if (done)
                break;

            const int what = between (stateRng, 0, 9);
            if (what == 0)
            {
                // Saved under the scenario's lock, so that no automation lands between the
                // values noted here and those the state holds.
                std::lock_guard<std::mutex> lock (modelMutex);
                saved.emplace_back (saveState(), model);
                ++report.stateSaves;
                continue;
            }

            Values values;
            juce::MemoryBlock block;
            if (what == 1 && ! saved.empty())
            {
                // A project reload: what the plug-in saved earlier.
                const auto& [savedBlock, savedValues] = saved[(size_t) between (stateRng, 0, (int) saved.size() - 1)];
                block = savedBlock;
                values = savedValues;
            }
            else if (what == 2)
            {
                block.setSize ((size_t) between (stateRng, 0, 64));
                for (size_t i = 0; i < block.getSize(); ++i)
                    block[i] = (char) between (stateRng, 0, 255);
                values = Values {};  // unreadable: nothing changes
                loadState (block);
                ++report.stateLoads;
                continue;
            }
            else
            {
                block = randomState (stateRng, space, values);
            }

            {
                std::lock_guard<std::mutex> lock (modelMutex);
                pendingStates.push_back (values);
                loadState (block);
            }
            ++report.stateLoads;
        }
    }

    std::atomic<bool> done { false };
    Report report;
    SoakPlayHead playHead;

private:
    static double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    void prepare (double fs)
    {
        rate = fs;
        plugin.releaseResources();
        announced = options.announcedBlock > 0 ? options.announcedBlock : kAnnouncedBlocks[(size_t) between (rng, 0, 5)];
        plugin.setRateAndBufferSizeDetails (fs, announced);
        plugin.prepareToPlay (fs, announced);
        bounds.clear();
        elapsed = 0;
        ++report.prepares;
    }

    int blockSize()
    {
        if (options.fixedBlock > 0)
            return options.fixedBlock;
        if (options.oversizeBlocks && chance (rng, 0.01))
            return between (rng, announced + 1, 2 * announced);
        // Small blocks are common in hosts that split at automation points.
        if (chance (rng, 0.3))
            return between (rng, 1, std::min (64, announced));
        return between (rng, 1, announced);
    }

    void makeInput (juce::AudioBuffer<float>& b, int n)
    {
        const int kind = between (rng, 0, 5);
        const float level = (float) (chance (rng, 0.1) ? 4.0 : uniform (rng));
        for (int c = 0; c < 2; ++c)
        {
            float* x = b.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                switch (kind)
                {
                    case 0: x[i] = 0.0f; break;
                    case 1: x[i] = level * std::sin ((float) (phase + i) * 0.03f * (float) (c + 1)); break;
                    case 2: x[i] = (i == 0 ? level : 0.0f); break;
                    default: x[i] = level * (float) (uniform (rng) * 2.0 - 1.0); break;
                }
            }
        }
        phase += n;

        if (options.badSamples && chance (rng, 0.02))
        {
            const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.0e-41f };
            b.setSample (between (rng, 0, 1), between (rng, 0, n - 1), bad[between (rng, 0, 3)]);
            ++report.badInputs;
        }
    }

    /** Sets random parameters, as automation does, and returns the wet bound of the block. */
    double automate()
    {
        std::lock_guard<std::mutex> lock (modelMutex);
        std::vector<const Values*> seen { &model };
        Values before = model;
        seen.push_back (&before);

        // States loaded since the last block.
        std::vector<Values> loaded;
        loaded.swap (pendingStates);
        if (! loaded.empty())
            model = loaded.back();
        for (auto& v : loaded)
            seen.push_back (&v);

        const int changes = between (rng, 1, 8);
        for (int k = 0; k < changes; ++k)
            set (between (rng, 0, space.size() - 1));
        // Switches that rebuild the train: ping-pong, the mode, repeat counts.
        if (chance (rng, 0.05))
            for (const auto* id : { pid::pingPong, pid::mode, pid::repeatsL, pid::repeatsR, pid::linkFeedback, pid::sync })
                if (chance (rng, 0.5))
                    set (space.indexOf (id));

        const double w = bound.of (seen, rate);
        return windowMax (w);
    }

    /** The wet bound over the current values and states loaded since the last block began; 0
        when none was loaded. They stay pending, to become the model at the next block. */
    double lateStatesBound()
    {
        std::lock_guard<std::mutex> lock (modelMutex);
        if (pendingStates.empty())
            return 0.0;
        std::vector<const Values*> seen { &model };
        for (const auto& v : pendingStates)
            seen.push_back (&v);
        return bound.of (seen, rate);
    }

    void set (int index)
    {
        auto& p = space.at (index);
        const float v = p.convertTo0to1 (p.convertFrom0to1 (randomValue (rng, p)));
        model[(size_t) index] = v;
        params[(size_t) index]->setValue (v);
    }

    double windowMax (double w)
    {
        const int64_t now = elapsed;
        while (! bounds.empty() && bounds.back().second <= w)
            bounds.pop_back();
        bounds.emplace_back (now, w);
        while (bounds.front().first < now - (int64_t) (kBoundWindowSeconds * rate))
            bounds.pop_front();
        return bounds.front().second;
    }

    void check (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int n, double wetBound)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* x = in.getReadPointer (c);
            const float* y = out.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (x[i]))
                    continue;
                const float a = std::abs (y[i]);
                report.peakOutput = std::max (report.peakOutput, std::isfinite (a) ? a : 0.0f);
                // The output mixes dry and wet linearly, so it lies within the larger of the two.
                const double limit = std::max ((double) std::abs (x[i]), wetBound) * 1.0001 + 1.0e-6;
                if (! std::isfinite (y[i]) || a > limit)
                {
                    if (report.violations++ == 0)
                        report.firstViolation = "block " + juce::String (report.blocks) + " (" + juce::String (n) + " samples at "
                                                + juce::String (rate) + " Hz), channel " + juce::String (c) + ", sample "
                                                + juce::String (i) + ": input " + juce::String (x[i]) + ", output "
                                                + juce::String (y[i]) + ", bound " + juce::String (limit)
                                                + " (wet " + juce::String (wetBound) + ")" + describeSettings();
                }
            }
        }
        elapsed += n;
    }

    /** The wet-shaping settings the plug-in reports now, and any that differ from the scenario's
        own record (which the bound was computed from). */
    juce::String describeSettings()
    {
        std::lock_guard<std::mutex> lock (modelMutex);
        juce::String text;
        for (size_t i = 0; i < params.size(); ++i)
        {
            const float actual = params[i]->getValue();
            const auto& p = space.at ((int) i);
            const auto id = p.getParameterID();
            const bool shaping = id.startsWith ("post") || id == pid::width || id == pid::drive || id == pid::imager || id == pid::mix;
            if (shaping || std::abs (actual - model[i]) > 1.0e-4f)
                text << "\n  " << id << " = " << p.convertFrom0to1 (actual)
                     << (std::abs (actual - model[i]) > 1.0e-4f ? " (recorded " + juce::String (p.convertFrom0to1 (model[i])) + ")" : juce::String());
        }
        return text;
    }

    juce::AudioProcessor& plugin;
    Options options;
    std::vector<juce::AudioProcessorParameter*> params;
    ParameterSpace space;
    WetBound bound;
    Rng rng, stateRng;
    double rate = 48000.0;
    int announced = kMaxBlock;
    int64_t phase = 0, elapsed = 0;
    Values model;
    std::mutex modelMutex;               // the scenario's own bookkeeping, never the plug-in's
    std::vector<Values> pendingStates;
    std::deque<std::pair<int64_t, double>> bounds;
};
} // namespace soak
