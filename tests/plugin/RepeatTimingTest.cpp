#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"
#include "SignalSupport.h"
#include "dsp/RepeatTimes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

// Where and how the repeats sound through the whole processor, at the rates hosts use: every
// repeat at the time its plan states, with the tone of a whole-sample delay.
namespace
{
/** A processor with Digital repeats only (no colour, all wet), prepared at `rate`. */
std::unique_ptr<QuorvelProcessor> digitalProcessor (double rate, int block = 512)
{
    auto p = std::make_unique<QuorvelProcessor>();
    p->prepareToPlay (rate, block);
    set (*p, "mode", 2);
    set (*p, "mix", 100);
    return p;
}

juce::AudioBuffer<float> render (QuorvelProcessor& p, juce::AudioBuffer<float> buffer, int block = 512)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
    return buffer;
}

QuorvelProcessor::Curve flatCurve (float level)
{
    QuorvelProcessor::Curve c {};
    c.fill (level);
    return c;
}

juce::AudioBuffer<float> impulseAtStart (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

/** The repeats the processor plans for its current settings, with each one's time in samples. */
struct PlannedRepeat
{
    int side;
    double samples;
};

std::vector<PlannedRepeat> plannedRepeats (const QuorvelProcessor& p, double rate)
{
    const auto s = p.currentSetup();
    const auto plan = qv::timingPlan (s.left, s.right, s.pingPong, s.stereo, s.spreadMs);
    std::vector<PlannedRepeat> repeats;
    for (int k = 0; k < plan.count; ++k)
        repeats.push_back ({ plan.taps[(size_t) k].side, qv::repeatTimeMs (plan.taps[(size_t) k], s.left, s.right) * rate / 1000.0 });
    return repeats;
}

/** One repeat's spectrum around where it should sound: a window of ±kHalfWindow samples. */
constexpr int kHalfWindow = 48;

std::complex<double> spectrumAt (const float* x, int centre, double hz, double rate)
{
    std::complex<double> sum;
    for (int n = centre - kHalfWindow; n <= centre + kHalfWindow; ++n)
        sum += (double) x[n] * std::polar (1.0, -2.0 * M_PI * hz * (double) n / rate);
    return sum;
}

/** The time a repeat sounds at, from the phase of its spectrum at `hz` (unambiguous within half a
    period of `near`): works for any read, whole or interpolated. */
double measuredSamples (const float* x, double near, double hz, double rate)
{
    const double period = rate / hz;
    const double phaseDelay = -std::arg (spectrumAt (x, (int) std::lround (near), hz, rate)) / (2.0 * M_PI) * period;
    return near + std::remainder (phaseDelay - near, period);
}
} // namespace

// Every repeat sounds at unitsL × left + unitsR × right + its spread offset, as the engine plays
// it, in ping-pong too and with times shorter than the spread needs.
TEST (RepeatTiming, EveryRepeatSoundsWhereItsPlanSays)
{
    struct Case { double rate; float msL, msR; int repeatsL, repeatsR; int spread; bool pingPong; };
    const Case cases[] {
        { 48000.0, 100.0f, 100.0f, 64, 64, 2, true },  // the train must end near 6.4 s, not 25.9 s
        { 48000.0, 100.0f, 130.0f, 7, 5, 1, true },
        { 48000.0, 30.0f, 45.0f, 9, 9, 2, true },  // shorter than twice the spread
        { 48000.0, 15.0f, 15.0f, 9, 9, 2, false },  // shorter than the spread
        { 48000.0, 375.0f, 250.0f, 7, 9, 2, false },
        { 48000.0, 1.0f, 2.0f, 5, 5, 2, true },
        { 44100.0, 101.3f, 87.1f, 11, 13, 2, true },  // fractional delays
        { 44100.0, 37.7f, 50.0f, 16, 12, 1, false },
        { 96000.0, 375.0f, 375.0f, 7, 7, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.msL << " / " << c.msR << " ms, " << c.repeatsL << "+"
                                         << c.repeatsR << ", spread " << c.spread << ", ping-pong " << c.pingPong);
        auto p = digitalProcessor (c.rate);
        p->setCurve (flatCurve (0.8f), -1);
        set (*p, "sync", 0);
        set (*p, "linkTime", 0);
        set (*p, "linkFeedback", 0);
        set (*p, "timeL", c.msL);
        set (*p, "timeR", c.msR);
        set (*p, "repeatsL", (float) c.repeatsL);
        set (*p, "repeatsR", (float) c.repeatsR);
        set (*p, "spread", (float) c.spread);
        set (*p, "pingPong", c.pingPong ? 1.0f : 0.0f);

        const auto repeats = plannedRepeats (*p, c.rate);
        double last = 0.0;
        for (const auto& r : repeats)
            last = std::max (last, r.samples);
        const auto out = render (*p, impulseAtStart ((int) last + 4 * kHalfWindow));

        std::array<size_t, 2> heard {};
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < out.getNumSamples(); ++n)
                heard[(size_t) side] += std::abs (out.getSample (side, n)) > 1e-3f ? 1u : 0u;
        std::array<size_t, 2> planned {};
        for (const auto& r : repeats)
        {
            ++planned[(size_t) r.side];
            const int nearest = (int) std::lround (r.samples);
            // Whole-sample reads: the repeat is one sample, within half a sample of its time.
            EXPECT_LE (std::abs (nearest - r.samples), 0.5 + 1e-6);
            EXPECT_NEAR (out.getSample (r.side, nearest), 0.8f, 1e-5f) << "at " << r.samples;
        }
        EXPECT_EQ (heard, planned) << "nothing sounds where no repeat is planned";
    }
}

// Chained segments must not interpolate a fractional delay once per repeat: at 44.1 kHz the
// default 375 ms is 16537.5 samples, and half-sample cubic reads darkened every repeat more than
// the one before. A steady delay keeps each repeat's tone flat and its time within half a sample
// of the plan, at every rate, with free and tempo-synced times.
TEST (RepeatTiming, SteadyRepeatsKeepTheirToneAtEveryRate)
{
    struct Time { const char* what; bool sync; float ms; double bpm; };
    const Time times[] {
        { "free 375 ms", false, 375.0f, 120.0 },
        { "free 101.3 ms", false, 101.3f, 120.0 },
        { "dotted 1/8 at 120 BPM", true, 0.0f, 120.0 },
        { "dotted 1/8 at 137 BPM", true, 0.0f, 137.0 },
    };
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        for (const auto& t : times)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << t.what);
            auto p = digitalProcessor (rate);
            p->setCurve (flatCurve (0.8f), -1);
            p->setTempo (t.bpm);
            set (*p, "sync", t.sync ? 1.0f : 0.0f);
            if (! t.sync)
                set (*p, "timeL", t.ms);

            const auto repeats = plannedRepeats (*p, rate);
            ASSERT_EQ (repeats.size(), 14u);
            const auto out = render (*p, impulseAtStart ((int) repeats.back().samples + 4 * kHalfWindow));
            const double top = std::min (16000.0, 0.36 * rate);
            for (const auto& r : repeats)
            {
                const float* x = out.getReadPointer (r.side);
                const double reference = std::abs (spectrumAt (x, (int) std::lround (r.samples), 1000.0, rate));
                ASSERT_GT (reference, 0.1);
                for (const double hz : { 4000.0, 8000.0, 12000.0, top })
                {
                    const double db = 20.0 * std::log10 (std::abs (spectrumAt (x, (int) std::lround (r.samples), hz, rate)) / reference);
                    EXPECT_LE (std::abs (db), 0.5) << hz << " Hz, repeat at " << r.samples;
                }
                EXPECT_NEAR (measuredSamples (x, r.samples, 1000.0, rate), r.samples, 0.5 + 1e-3);
            }
        }
}

// The processor keeps each repeat's state with its segment: with links off, changing the left
// count leaves the right repeats as they were (up to the rounding of the stereo width stage,
// which mixes the two sides), while the left ones change.
TEST (RepeatTiming, LeftCountChangeLeavesTheRightRepeatsAlone)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto steady = digitalProcessor (48000.0);
        auto changed = digitalProcessor (48000.0);
        for (auto* p : { steady.get(), changed.get() })
        {
            set (*p, "mode", (float) mode);
            set (*p, "sync", 0);
            set (*p, "linkTime", 0);
            set (*p, "linkFeedback", 0);
            set (*p, "timeL", 100);
            set (*p, "timeR", 130);
        }
        const auto input = std::array { noise (512, 1, 0.5f), noise (512, 2, 0.5f) };
        float worstRight = 0.0f, worstLeft = 0.0f;
        for (int block = 0; block < 120; ++block)
        {
            if (block == 40)
                set (*changed, "repeatsL", 3);
            juce::AudioBuffer<float> a (2, 512), b (2, 512);
            for (int c = 0; c < 2; ++c)
            {
                a.copyFrom (c, 0, input[(size_t) c].data(), 512);
                b.copyFrom (c, 0, input[(size_t) c].data(), 512);
            }
            juce::MidiBuffer midi;
            steady->processBlock (a, midi);
            changed->processBlock (b, midi);
            for (int n = 0; n < 512; ++n)
            {
                worstLeft = std::max (worstLeft, std::abs (a.getSample (0, n) - b.getSample (0, n)));
                worstRight = std::max (worstRight, std::abs (a.getSample (1, n) - b.getSample (1, n)));
            }
        }
        EXPECT_LT (worstRight, 1e-6f);
        EXPECT_GT (worstLeft, 0.01f);
    }
}
