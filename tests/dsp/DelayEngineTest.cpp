#include "AllocationCounter.h"
#include "dsp/DelayEngine.h"
#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

namespace
{
using Curve = std::array<float, qv::kCurvePoints>;
using Steps = std::array<int, qv::kPitchSteps>;
constexpr double kFs = 48000.0;

Curve flat (float v)
{
    Curve c {};
    c.fill (v);
    return c;
}

Curve falling()
{
    Curve c {};
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = 1.0f - 0.7f * (float) i / 127.0f;
    return c;
}

qv::Plan leftTrain (double ms, int repeats, const Curve& curve, const Steps* pitch = nullptr)
{
    return qv::makePlan ({ ms, repeats }, { ms, repeats }, false, false, curve, 0.0, nullptr, pitch, nullptr, false);
}

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n = 0, float fill = 0.0f) : l (n, fill), r (n, fill) {}
    size_t size() const { return l.size(); }
};

/** One engine per test binary: preparing it is the costly part (tens of MB to clear). */
class DelayEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (shared == nullptr)
            shared = std::make_unique<qv::DelayEngine>();
    }

    void SetUp() override { shared->prepare (kFs); }

    qv::DelayEngine& engine() { return *shared; }

    /** Runs the input through in blocks of `block` samples; returns the wet output. */
    Stereo run (const Stereo& input, const qv::Plan& plan, qv::Mode mode = qv::Mode::Digital,
                double ms = 375.0, float color = 0.0f, int block = 512, int channels = 2)
    {
        Stereo out (input.size(), 0.0f);
        for (size_t s = 0; s < input.size(); s += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, input.size() - s);
            const float* in[2] = { input.l.data() + s, input.r.data() + s };
            float* o[2] = { out.l.data() + s, out.r.data() + s };
            engine().process (in, o, channels, n, mode, ms, ms, plan, color);
        }
        return out;
    }

    static inline std::unique_ptr<qv::DelayEngine> shared;
};

Stereo impulse (size_t length, size_t at)
{
    Stereo s (length);
    s.l[at] = 1.0f;
    return s;
}

Stereo sineBurst (size_t length, size_t start, size_t burst, double hz, float amp = 0.5f)
{
    Stereo s (length);
    for (size_t n = 0; n < burst; ++n)
        s.l[start + n] = amp * (float) std::sin (2 * M_PI * hz * (double) n / kFs);
    return s;
}

/** Frequency of the strongest bin between lo and hi Hz (1 Hz steps) over x[from, from + n). */
double dominantHz (const std::vector<float>& x, size_t from, size_t n, double lo, double hi)
{
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 1.0)
    {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2 * M_PI * (double) i / (double) n);
            re += w * x[from + i] * std::cos (2 * M_PI * f * (double) i / kFs);
            im += w * x[from + i] * std::sin (2 * M_PI * f * (double) i / kFs);
        }
        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

bool allZeroExcept (const float* data, int length, int except)
{
    for (int i = 0; i < length; ++i)
        if (i != except && data[i] != 0.0f)
            return false;
    return true;
}
} // namespace

/** Whether every repeat of the plan reads within its segment (no read held at the segment's
    end), and the line's segments in use lie apart inside its pool. */
::testing::AssertionResult segmentsHoldTheirRepeats (const qv::DelayEngine& e, const qv::Plan& plan, double ms)
{
    const double fs = e.getSampleRate();
    for (int k = 0; k < plan.count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        const double reach = (ms + std::abs (t.offsetStepMs)) * fs / 1000.0 + 6.0;  // wow, carry, taps
        if ((double) e.delayLines().length (t.line, t.segment) < reach)
            return ::testing::AssertionFailure() << "repeat " << k << " reaches " << reach << " in "
                                                 << e.delayLines().length (t.line, t.segment);
    }
    for (int line = 0; line < 2; ++line)
    {
        const float* poolStart = e.delayLines().segment (line, 0);
        const float* end = poolStart;
        for (int j = 0; j < qv::kMaxSegments; ++j)
        {
            const float* start = e.delayLines().segment (line, j);
            const int length = e.delayLines().length (line, j);
            if (length == 0)
                continue;
            if (start < end || start + length > poolStart + e.delayLines().poolSamples())
                return ::testing::AssertionFailure() << "segment " << j << " of line " << line << " overlaps or overruns";
            end = start + length;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F (DelayEngineTest, LinesHoldTheLongestTrainAndEverySegmentItsDelay)
{
    Stereo noise (2048);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (size_t i = 0; i < noise.size(); ++i)
        noise.l[i] = noise.r[i] = d (rng);

    struct Case
    {
        double ms;
        int repeats;
        bool pingPong;
        double spreadMs;
    };
    const Case cases[] { { 1.0, 64, false, 0.0 }, { 312.5, 64, false, 20.0 }, { 8000.0, 2, false, 20.0 },
                         { 20000.0 / 7.0, 7, false, 10.0 }, { 375.0, 7, true, 20.0 }, { 625.0, 64, true, 20.0 },
                         { 8000.0, 1, false, 0.0 }, { 50.0, 33, true, 0.0 } };
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& c : cases)
        {
            engine().prepare (fs);
            // The pool is the longest train with a headroom per segment: far below a worst case per segment.
            ASSERT_LE ((double) engine().delayLines().poolSamples(), (qv::kMaxTrainMs / 1000.0 + 64 * 0.043) * fs + 64 * 16 + 1) << fs;
            const qv::Layout layout { c.ms, c.repeats };
            const auto plan = qv::makePlan (layout, layout, c.pingPong, true, flat (1.0f), c.spreadMs, nullptr, nullptr, nullptr, false);
            run (noise, plan, qv::Mode::Tape, c.ms, 0.0f);
            EXPECT_TRUE (segmentsHoldTheirRepeats (engine(), plan, c.ms)) << fs << " Hz, " << c.ms << " ms x " << c.repeats
                                                                        << (c.pingPong ? " ping-pong" : "");
        }
    }
    engine().prepare (kFs);
}

TEST_F (DelayEngineTest, RepeatsPlayOnUndisturbedWhileTheirLineIsLaidOutAnew)
{
    // Repeats join a train (the line is laid out anew, moving what the first ones hold), with the
    // delay steady and with it gliding down from where only the first two fitted. Until the new
    // repeats' segments have filled, the output is the first repeats' alone, as if nothing joined.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    Stereo noise (48000 * 9);
    for (auto& v : noise.l)
        v = d (rng);
    const Stereo after (7200, 0.0f);

    struct Case
    {
        double fromMs, toMs;
    };
    // A steady Analog delay reads whole samples, bit for bit the same wherever the audio lies in
    // memory; fractional reads (the tape's, a glide's) round in the last bit by where their write
    // head stands.
    for (auto mode : { qv::Mode::Analog, qv::Mode::Tape })
        for (const auto& c : { Case { 100.0, 100.0 }, Case { 8000.0, 100.0 }, Case { 300.0, 150.0 } })
        {
            auto runBoth = [&] (int repeatsAfter)
            {
                engine().prepare (kFs);
                run (noise, leftTrain (c.fromMs, 2, flat (1.0f)), mode, c.fromMs);
                return run (after, leftTrain (c.toMs, repeatsAfter, flat (1.0f)), mode, c.toMs);
            };
            const auto joined = runBoth (64);
            const auto alone = runBoth (2);
            const auto hold = std::max (1, (int) (c.toMs * 48.0) - 1);
            const float tolerance = mode == qv::Mode::Tape || c.fromMs != c.toMs ? 1.0e-5f : 0.0f;
            for (int n = 0; n < hold; ++n)
                ASSERT_NEAR (joined.l[(size_t) n], alone.l[(size_t) n], tolerance) << (int) mode << ": " << c.fromMs << " -> " << c.toMs << " ms at " << n;
            EXPECT_TRUE (segmentsHoldTheirRepeats (engine(), leftTrain (c.toMs, 2, flat (1.0f)), c.toMs));
        }
}

TEST_F (DelayEngineTest, AGlideOutPastWhatASegmentKeptFadesInsteadOfStepping)
{
    // 64 short repeats of a steady tone, then two long ones: the first two segments grow and keep
    // only what they held; the reads glide out past that into silence.
    Stereo tone (48000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone.l[i] = 0.5f * (float) std::sin (2.0 * M_PI * 50.0 * (double) i / kFs);
    run (tone, leftTrain (300.0, 64, flat (0.02f)), qv::Mode::Digital, 300.0);
    Stereo out (48000, 0.0f);
    const Stereo silence (48000, 0.0f);
    const auto longTrain = leftTrain (8000.0, 2, flat (1.0f));
    qvtest::AllocationCounter counter;  // moving the segments' audio happens in place
    for (size_t s = 0; s < out.size(); s += 64)
    {
        const float* in[2] = { silence.l.data() + s, silence.r.data() + s };
        float* o[2] = { out.l.data() + s, out.r.data() + s };
        engine().process (in, o, 2, 64, qv::Mode::Digital, 8000.0, 8000.0, longTrain, 0.0f);
    }
    EXPECT_EQ (counter.allocations(), 0u);

    int edge = -1;
    for (size_t n = 1; n < out.size() && edge < 0; ++n)
        if (out.l[n] == 0.0f && out.l[n - 1] != 0.0f)
            edge = (int) n;
    ASSERT_GT (edge, 0) << "the reads never left what the segments kept";
    // The last samples before the silence have faded: no step from the tone's level to nothing.
    float peak = 0.0f, last = 0.0f;
    for (int n = 0; n < edge; ++n)
        peak = std::max (peak, std::abs (out.l[(size_t) n]));
    for (int n = edge - 4; n < edge; ++n)
        last = std::max (last, std::abs (out.l[(size_t) n]));
    EXPECT_GT (peak, 0.3f);
    EXPECT_LT (last, 0.2f * peak);
    EXPECT_TRUE (segmentsHoldTheirRepeats (engine(), leftTrain (8000.0, 2, flat (1.0f)), 8000.0));
}

namespace
{
struct MoveCase
{
    double fs;
    qv::Mode mode;
    double ms;
    int from, to;
    bool pingPong;
};

qv::Plan trainsOf (const MoveCase& c, int repeats)
{
    return qv::makePlan ({ c.ms, repeats }, { c.ms, repeats }, c.pingPong, true, falling(), 0.0, nullptr, nullptr, nullptr, false);
}

/** Feeds `blocks` blocks of 512 from `input` at block `first` through the engine. */
void runBlocks (qv::DelayEngine& e, const Stereo& input, Stereo& out, int first, int blocks, const MoveCase& c, const qv::Plan& plan)
{
    for (int b = first; b < first + blocks; ++b)
    {
        const size_t s = (size_t) b * 512;
        const float* in[2] = { input.l.data() + s, input.r.data() + s };
        float* o[2] = { out.l.data() + s, out.r.data() + s };
        e.process (in, o, 2, 512, c.mode, c.ms, c.ms, plan, 0.0f);
    }
}

Stereo noiseInput (size_t length)
{
    Stereo s;
    s.l = noise ((int) length, 17, 0.5f);
    s.r = noise ((int) length, 18, 0.5f);
    return s;
}
} // namespace

// A count change on a long train moves seconds of audio per line. Spread over blocks, the plan
// that ran before goes on until every segment is in place; from then on the output is the same
// as a move made at once at that block, and no block moves much more than its budget.
TEST (DelayEngineLayoutMoves, ASpreadMoveSoundsLikeTheSameMoveMadeAtOnceWhenTheNewPlanTakesOver)
{
    const MoveCase cases[] { { 48000.0, qv::Mode::Analog, 500.0, 20, 40, false },
                             { 96000.0, qv::Mode::Digital, 500.0, 20, 40, false },
                             { 48000.0, qv::Mode::Digital, 2000.0, 9, 10, false },
                             { 44100.0, qv::Mode::Analog, 400.0, 20, 48, true },
                             { 48000.0, qv::Mode::Tape, 500.0, 20, 40, false } };
    auto spread = std::make_unique<qv::DelayEngine>();
    auto atOnce = std::make_unique<qv::DelayEngine>();
    atOnce->setSpreadLayoutMoves (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.ms << " ms, " << c.from << " to " << c.to);
        const int before = (int) ((c.ms / 1000.0 + 1.0) * c.fs / 512.0), after = (int) (1.5 * c.fs / 512.0);
        const auto input = noiseInput ((size_t) (before + after) * 512);
        const auto from = trainsOf (c, c.from), to = trainsOf (c, c.to);
        Stereo outSpread (input.size()), outAtOnce (input.size());
        spread->prepare (c.fs);
        atOnce->prepare (c.fs);
        runBlocks (*spread, input, outSpread, 0, before, c, from);

        // The new plan from block `before` on: it takes over once the move has ended.
        int held = 0;
        int64_t mostMoved = 0;
        qvtest::AllocationCounter counter;
        for (int b = before; b < before + after; ++b)
        {
            const auto moved = spread->delayLines().samplesMoved();
            runBlocks (*spread, input, outSpread, b, 1, c, to);
            mostMoved = std::max (mostMoved, spread->delayLines().samplesMoved() - moved);
            held += spread->isLayingOut() ? 1 : 0;
        }
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_GE (held, 2) << "the move was not spread";
        EXPECT_FALSE (spread->isLayingOut());
        const auto longestKept = (int64_t) ((c.ms / 1000.0 + 0.07) * c.fs);  // a segment's delay, headroom and fade
        EXPECT_LE (mostMoved, qv::kLayoutMoveBudgetSamples + longestKept);

        runBlocks (*atOnce, input, outAtOnce, 0, before + held, c, from);
        runBlocks (*atOnce, input, outAtOnce, before + held, after - held, c, to);
        EXPECT_TRUE (segmentsHoldTheirRepeats (*spread, to, c.ms));
        // Whole-sample reads give the same samples wherever the audio lies; the tape's fractional
        // reads round in the last bit by where a segment's write head wraps.
        if (c.mode == qv::Mode::Tape)
        {
            float worst = 0.0f;
            for (size_t n = 0; n < input.size(); ++n)
                worst = std::max ({ worst, std::abs (outSpread.l[n] - outAtOnce.l[n]), std::abs (outSpread.r[n] - outAtOnce.r[n]) });
            EXPECT_LT (worst, 1.0e-5f);
        }
        else
        {
            EXPECT_EQ (outSpread.l, outAtOnce.l);
            EXPECT_EQ (outSpread.r, outAtOnce.r);
        }
    }
}

// A restart from silence (the engine coming out of rest, a transport start) in the middle of a
// spread move drops it: what follows sounds as from a freshly prepared engine.
TEST (DelayEngineLayoutMoves, ARestartDuringAMoveSoundsAsAfterAPrepare)
{
    const MoveCase c { 48000.0, qv::Mode::Tape, 500.0, 20, 40, false };
    auto moved = std::make_unique<qv::DelayEngine>();
    auto fresh = std::make_unique<qv::DelayEngine>();
    moved->prepare (c.fs);
    fresh->prepare (c.fs);
    const auto input = noiseInput (512 * 400);
    Stereo scratch (input.size()), outMoved (input.size()), outFresh (input.size());
    runBlocks (*moved, input, scratch, 0, 200, c, trainsOf (c, c.from));
    runBlocks (*moved, input, scratch, 200, 1, c, trainsOf (c, c.to));
    ASSERT_TRUE (moved->isLayingOut());

    moved->restartFromSilence();
    const auto phrase = trainsOf (c, 33);
    runBlocks (*moved, input, outMoved, 201, 199, c, phrase);
    runBlocks (*fresh, input, outFresh, 201, 199, c, phrase);
    EXPECT_FALSE (moved->isLayingOut());
    EXPECT_EQ (outMoved.l, outFresh.l);
    EXPECT_EQ (outMoved.r, outFresh.r);
}

TEST_F (DelayEngineTest, OneRepeatReturnsTheImpulseOnceOnTheLeft)
{
    const auto out = run (impulse (19000, 100), leftTrain (375.0, 1, flat (1.0f)));
    for (size_t n = 0; n < out.size(); ++n)
    {
        ASSERT_EQ (out.l[n], n == 18100 ? 1.0f : 0.0f) << n;
        ASSERT_EQ (out.r[n], 0.0f) << n;
    }
}

TEST_F (DelayEngineTest, SevenRepeatsAtTheirCurveLevels)
{
    const auto curve = falling();
    const auto plan = leftTrain (375.0, 7, curve);
    const auto out = run (impulse (7 * 18000 + 1000, 100), plan);

    for (size_t n = 0; n < out.size(); ++n)
    {
        const bool onRepeat = n >= 18100 && (n - 100) % 18000 == 0;
        const float expected = onRepeat ? plan.taps[(n - 100) / 18000 - 1].level : 0.0f;
        ASSERT_NEAR (out.l[n], expected, 1e-6f) << n;
    }
    EXPECT_NEAR (out.l[100 + 7 * 18000], 0.3f, 1e-6f);  // the last point of the curve
}

TEST_F (DelayEngineTest, TapeSmearsRepeatsInTimeWhileAnalogKeepsThemExact)
{
    const auto plan = leftTrain (375.0, 7, flat (1.0f));
    for (auto mode : { qv::Mode::Analog, qv::Mode::Tape })
    {
        SCOPED_TRACE ((int) mode);
        engine().prepare (kFs);
        const auto out = run (impulse (7 * 18000 + 1000, 100), plan, mode);

        double earlyEnergy = 0;  // before each repeat's nominal time
        for (int k = 1; k <= 7; ++k)
        {
            const size_t nominal = 100 + (size_t) k * 18000;
            for (size_t n = nominal - 200; n < nominal; ++n)
                earlyEnergy += (double) out.l[n] * out.l[n];
            double energy = 0;
            for (size_t n = nominal; n < nominal + 400; ++n)
                energy += (double) out.l[n] * out.l[n];
            EXPECT_GT (energy, 1e-4) << "repeat " << k;
        }
        // Analog only leaves the vanishing IIR tail of the repeat before.
        if (mode == qv::Mode::Analog)
            EXPECT_LT (earlyEnergy, 1e-20);
        else
            EXPECT_GT (earlyEnergy, 1e-6);
    }
}

TEST_F (DelayEngineTest, DelayChangeGlidesInsteadOfJumping)
{
    // A rising ramp makes the read position visible: out = in at (n - delay).
    const size_t total = 512 * 282;
    Stereo in (total);
    for (size_t n = 0; n < total; ++n)
        in.l[n] = 1e-5f * (float) n;
    const auto plan = leftTrain (375.0, 1, flat (1.0f));

    Stereo out (total);
    const size_t change = 512 * 94;  // a block boundary, about 1 s in
    for (size_t s = 0; s < total; s += 512)
    {
        const float* i[2] = { in.l.data() + s, in.r.data() + s };
        float* o[2] = { out.l.data() + s, out.r.data() + s };
        engine().process (i, o, 2, 512, qv::Mode::Digital, s < change ? 375.0 : 750.0, 375.0, plan, 0.0f);
    }

    auto delayAt = [&] (size_t n) { return (double) n - out.l[n] / 1e-5; };
    EXPECT_NEAR (delayAt (change - 1), 18000.0, 0.5);
    // Two critically damped stages of 40 ms: the delay follows 1 - (1 + t/tau) e^(-t/tau) of the
    // step, and moves by at most step / (tau e) samples per sample (at t = tau).
    const double tau = 0.04 * kFs;
    double previous = delayAt (change - 1);
    for (size_t n = change; n < change + 4000; ++n)
    {
        const double d = delayAt (n);
        ASSERT_GT (d, previous - 0.05) << n;                                // rises steadily
        ASSERT_LT (d - previous, 18000.0 / (tau * std::exp (1.0)) + 0.1) << n;  // never faster
        previous = d;
    }
    for (double t : { 0.5, 1.0, 2.0, 4.0 })
        EXPECT_NEAR (delayAt (change + (size_t) (t * tau)), 18000.0 + 18000.0 * (1.0 - (1.0 + t) * std::exp (-t)), 30.0) << t;
    EXPECT_NEAR (delayAt (total - 1), 36000.0, 1.0);
}

// A time change bends the repeats' pitch without a kink: the read speed leaves 1 and comes back
// to it gradually (a one-pole glide would jump it at once, to -0.56 for +125 ms), and the new
// delay is reached within half a second, as a click on a new value or a stepped lane asks.
TEST_F (DelayEngineTest, TimeChangeBendsTheReadSpeedWithoutAJump)
{
    struct Case
    {
        double fromMs, toMs;
    };
    const Case cases[] { { 375.0, 500.0 }, { 500.0, 375.0 }, { 375.0, 750.0 }, { 1000.0, 10.0 } };
    const auto plan = leftTrain (375.0, 3, flat (0.5f));
    const int halfSecond = (int) (0.5 * kFs);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fromMs << " to " << c.toMs << " ms");
        engine().prepare (kFs);
        const float silence[1] {};
        const float* in[2] = { silence, silence };
        float l[1], r[1];
        float* out[2] = { l, r };
        engine().process (in, out, 2, 1, qv::Mode::Digital, c.fromMs, c.fromMs, plan, 0.0f);
        ASSERT_EQ (engine().getReadSpeed (0), 1.0);

        // Per sample, so that every step of the speed is seen.
        const double step = (c.toMs - c.fromMs) * kFs / 1000.0;
        double speed = 1.0, largestChange = 0.0, slowest = 1.0, moved = 0.0;
        for (int n = 0; n < halfSecond; ++n)
        {
            engine().process (in, out, 2, 1, qv::Mode::Digital, c.toMs, c.fromMs, plan, 0.0f);
            const double now = engine().getReadSpeed (0);
            largestChange = std::max (largestChange, std::abs (now - speed));
            slowest = std::min (slowest, now);
            moved += 1.0 - now;
            speed = now;
        }
        // Of a step of S samples a glide of time constant tau changes the speed by at most S / tau^2
        // per sample; 125 ms at 48 kHz is 0.0016.
        const double tau = 0.04 * kFs;
        EXPECT_LE (largestChange, std::abs (step) / (tau * tau) * 1.01);
        EXPECT_NEAR (1.0 - slowest, std::max (0.0, step / (tau * std::exp (1.0))), 0.01 * std::abs (step) / tau);
        EXPECT_NEAR (moved, step, 1e-4 * std::abs (step) + 0.1);  // arrived within half a second
        EXPECT_NEAR (engine().getReadSpeed (0), 1.0, 5e-8 * std::abs (step));  // and all but stopped
        EXPECT_EQ (engine().getReadSpeed (1), 1.0);                // the other line held still
    }
}

TEST_F (DelayEngineTest, NewSegmentsStartSilentAndOldOnesKeepTheirAudio)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    Stereo noise (48000);
    for (auto& v : noise.l)
        v = d (rng);

    run (noise, leftTrain (100.0, 7, flat (1.0f)));  // every segment 0 … 6 holds audio
    run (noise, leftTrain (100.0, 3, flat (1.0f)));  // 3 … 6 drop out, stale

    const int len0 = engine().delayLines().length (0, 0);
    const std::vector<float> before = engine().delayLines().segmentAudio (0, 0);
    const int w0 = engine().delayLines().writePos (0, 0);

    run (Stereo (1, 0.25f), leftTrain (100.0, 7, flat (1.0f)), qv::Mode::Digital, 100.0, 0.0f, 1);

    for (int j = 3; j < 7; ++j)
    {
        const int written = engine().delayLines().writePos (0, j) - 1;
        EXPECT_TRUE (allZeroExcept (engine().delayLines().segmentAudio (0, j).data(), engine().delayLines().length (0, j), written)) << j;
    }
    std::vector<float> after = engine().delayLines().segmentAudio (0, 0);
    after[(size_t) w0] = before[(size_t) w0];  // the one sample just written
    EXPECT_EQ (after, before);
    EXPECT_NE (std::count (before.begin(), before.end(), 0.0f), (long) len0);
}

TEST_F (DelayEngineTest, TogglingPingPongClearsActiveSegments)
{
    Stereo noise (24000, 0.3f);
    const auto curve = flat (1.0f);
    const qv::Layout layout { 50.0, 4 };
    const auto pingPong = qv::makePlan (layout, layout, true, true, curve, 0.0, nullptr, nullptr, nullptr, false);
    const auto straight = qv::makePlan (layout, layout, false, true, curve, 0.0, nullptr, nullptr, nullptr, false);

    run (noise, straight, qv::Mode::Digital, 50.0);
    run (Stereo (1, 0.0f), pingPong, qv::Mode::Digital, 50.0, 0.0f, 1);

    for (int k = 0; k < pingPong.count; ++k)
    {
        const auto& t = pingPong.taps[(size_t) k];
        EXPECT_TRUE (allZeroExcept (engine().delayLines().segmentAudio (t.line, t.segment).data(), engine().delayLines().length (t.line, t.segment), -1))
            << "line " << t.line << " segment " << t.segment;
    }
}

TEST_F (DelayEngineTest, LongBlocksRunInSubBlocksOf512)
{
    run (Stereo (1300), leftTrain (375.0, 3, flat (1.0f)), qv::Mode::Digital, 375.0, 0.0f, 1300);
    ASSERT_EQ (engine().getNumSubBlocks(), 3);
    EXPECT_EQ (engine().getSubBlockSize (0), 512);
    EXPECT_EQ (engine().getSubBlockSize (1), 512);
    EXPECT_EQ (engine().getSubBlockSize (2), 276);
}

TEST_F (DelayEngineTest, ManyLoudRepeatsSaturateBelowTwo)
{
    const auto plan = qv::makePlan ({ 5.0, 64 }, { 5.0, 64 }, false, true, flat (1.0f), 0.0, nullptr, nullptr, nullptr, false);
    const auto out = run (Stereo (24000, 1.0f), plan, qv::Mode::Digital, 5.0);
    float peak = 0;
    for (size_t n = 0; n < out.size(); ++n)
        peak = std::max ({ peak, std::abs (out.l[n]), std::abs (out.r[n]) });
    EXPECT_LE (peak, 2.0f);
    EXPECT_GT (peak, 1.99f);
    EXPECT_EQ (out.l[239], 0.0f);  // before the first repeat
    EXPECT_NEAR (out.l[240 + 1], 1.0f, 1e-6f);  // one repeat alone passes unchanged
}

TEST_F (DelayEngineTest, LevelChangesRampOverTheBlock)
{
    const auto out1 = run (Stereo (18000 + 512, 1.0f), leftTrain (375.0, 1, flat (1.0f)));
    (void) out1;
    const auto out2 = run (Stereo (512, 1.0f), leftTrain (375.0, 1, flat (0.5f)));
    for (int n = 0; n < 512; ++n)
        EXPECT_NEAR (out2.l[(size_t) n], 1.0f + (0.5f - 1.0f) * (float) (n + 1) / 512.0f, 1e-6f);
}

// ---- Pitch shifting through the engine ----

TEST_F (DelayEngineTest, ZeroStepsUseNoShifterAndMatchThePlainEngine)
{
    Steps zeros {};
    const auto in = sineBurst (24000, 100, 4000, 440.0);
    const auto plain = run (in, leftTrain (100.0, 5, falling()), qv::Mode::Tape, 100.0, 0.3f);
    EXPECT_EQ (engine().getShiftersRun(), 0u);
    engine().prepare (kFs);
    const auto withSteps = run (in, leftTrain (100.0, 5, falling(), &zeros), qv::Mode::Tape, 100.0, 0.3f);
    EXPECT_EQ (engine().getShiftersRun(), 0u);
    EXPECT_EQ (withSteps.l, plain.l);
}

TEST_F (DelayEngineTest, OctaveUpRepeatSoundsOnTimeThroughShifter36)
{
    Steps octave {};
    octave[0] = 12;
    const auto plan = leftTrain (375.0, 1, flat (1.0f), &octave);
    const size_t start = 1000, burst = 9600;
    const auto in = sineBurst (start + 18000 + burst + 8000, start, burst, 440.0);

    Stereo out (in.size());
    uint64_t run = 0;
    for (size_t s = 0; s < in.size(); s += 512)
    {
        const int n = (int) std::min<size_t> (512, in.size() - s);
        const float* i[2] = { in.l.data() + s, in.r.data() + s };
        float* o[2] = { out.l.data() + s, out.r.data() + s };
        engine().process (i, o, 2, n, qv::Mode::Digital, 375.0, 375.0, plan, 0.0f);
        run |= engine().getShiftersRun();
    }
    EXPECT_EQ (run, uint64_t { 1 } << 36);

    // The shifter places a sound's energy centre, not its onset, on time.
    auto centre = [] (const std::vector<float>& x)
    {
        double energy = 0, moment = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            energy += (double) x[i] * x[i];
            moment += (double) x[i] * x[i] * (double) i;
        }
        return moment / energy;
    };
    EXPECT_NEAR ((centre (out.l) - centre (in.l) - 18000) / 48.0, 0.0, 5.0) << "ms off the nominal time";
    EXPECT_NEAR (dominantHz (out.l, start + 18000 + 2400, 4800, 700, 1000), 880.0, 8.8);
    for (float v : out.r)
        ASSERT_EQ (v, 0.0f);
}

TEST_F (DelayEngineTest, IdleShifterRunsOutItsTailThenResets)
{
    Steps octave {};
    octave[0] = 12;
    const auto pitched = leftTrain (375.0, 1, flat (1.0f), &octave);
    const auto plain = leftTrain (375.0, 1, flat (1.0f));
    run (sineBurst (4096, 0, 4096, 440.0), pitched);

    const int tail = engine().getShifterLatency() + 1024;
    EXPECT_EQ (engine().getShifterCountdown (36), tail - 512);

    int ranFor = 0;
    for (int block = 0; block < 40; ++block)
    {
        run (Stereo (512), plain);
        if (engine().getShiftersRun() != 0)
            ranFor += 512;
    }
    EXPECT_GE (ranFor, tail - 512);
    EXPECT_LT (ranFor, tail);
    EXPECT_LE (engine().getShifterCountdown (36), 0);
}

TEST_F (DelayEngineTest, ExtremeStepsUseTheOuterShifters)
{
    for (auto [step, shifter] : { std::pair { -24, 0 }, std::pair { 24, 48 }, std::pair { -1, 23 } })
    {
        Steps s {};
        s[0] = step;
        engine().prepare (kFs);
        run (Stereo (512, 0.1f), leftTrain (375.0, 1, flat (1.0f), &s));
        EXPECT_EQ (engine().getShiftersRun(), uint64_t { 1 } << shifter) << step;
    }
}

TEST_F (DelayEngineTest, MonoUsesOnlyChannelZeroOfTheShifters)
{
    Steps octave {};
    octave.fill (12);
    const auto plan = qv::makePlan ({ 50.0, 3 }, { 50.0, 3 }, false, true, flat (1.0f), 0.0, nullptr, &octave, &octave, false);
    const auto in = sineBurst (24064, 0, 24064, 440.0);
    Stereo out (in.size(), 7.0f);  // channel 1 must stay untouched
    for (size_t s = 0; s + 512 <= in.size(); s += 512)
    {
        const float* i[2] = { in.l.data() + s, in.r.data() + s };
        float* o[2] = { out.l.data() + s, out.r.data() + s };
        engine().process (i, o, 1, 512, qv::Mode::Analog, 50.0, 50.0, plan, 0.0f);
    }
    float peak = 0;
    for (float v : out.l)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.05f);
    for (float v : out.r)
        ASSERT_EQ (v, 7.0f);
}

TEST_F (DelayEngineTest, ProcessNeverAllocatesEvenAcrossShifterResets)
{
    Steps steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = (int) (i % 7) * 5 - 15;
    const auto curve = falling();
    const auto pitched = qv::makePlan ({ 30.0, 64 }, { 40.0, 64 }, false, true, curve, 10.0, nullptr, &steps, nullptr, true);
    const auto pingPong = qv::makePlan ({ 30.0, 20 }, { 40.0, 20 }, true, true, curve, 0.0, nullptr, &steps, nullptr, false);
    const auto plain = leftTrain (30.0, 64, curve);
    const auto in = sineBurst (48000, 0, 48000, 440.0);

    std::mt19937 rng (3);
    std::uniform_int_distribution<int> blockSize (1, 1500);
    Stereo out (in.size());
    qvtest::AllocationCounter counter;
    int resets = 0;
    for (const auto* plan : { &pitched, &plain, &pingPong, &plain, &pitched })
    {
        for (size_t s = 0; s < in.size();)
        {
            const int n = (int) std::min<size_t> ((size_t) blockSize (rng), in.size() - s);
            const float* i[2] = { in.l.data() + s, in.r.data() + s };
            float* o[2] = { out.l.data() + s, out.r.data() + s };
            engine().process (i, o, 2, n, qv::Mode::Tape, 30.0, 40.0, *plan, 0.5f);
            s += (size_t) n;
        }
        if (plan == &plain && engine().getShiftersRun() == 0)
            ++resets;
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
    EXPECT_EQ (resets, 2);  // the shifters did run out and reset in between
}

namespace
{
/** Random plans that keep changing which segments are in use: repeat counts up and down,
    ping-pong on and off, times, spread and pitch steps. */
qv::Plan changingPlan (std::mt19937& rng, bool& pingPong)
{
    auto pick = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    static constexpr double times[] { 20.0, 60.0, 150.0, 400.0, 1500.0, 6000.0 };
    if (pick (0, 9) == 0)
        pingPong = ! pingPong;
    const qv::Layout left { times[pick (0, 5)], pick (1, 64) };
    const qv::Layout right { times[pick (0, 5)], pick (1, 64) };
    auto fit = [] (qv::Layout l) { l.repeats = std::min (l.repeats, std::max (1, (int) (20000.0 / l.ms))); return l; };

    Curve curve {};
    for (auto& v : curve)
        v = std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
    Steps steps {};
    const bool pitched = pick (0, 7) == 0;
    for (auto& s : steps)
        s = pitched && pick (0, 3) == 0 ? pick (-12, 12) : 0;
    return qv::makePlan (fit (left), fit (right), pingPong, true, curve, pick (0, 2) * 10.0, nullptr,
                         pitched ? &steps : nullptr, nullptr, false);
}

/** Runs two engines, prepared alike, through 1500 blocks of random sizes, plans, modes and
    glides (with layout moves spread over blocks among them), asserting the same output bit for
    bit; returns how often a segment came back into use holding old audio. */
int expectSameOutput (qv::DelayEngine& a, qv::DelayEngine& b, double fs, float colour)
{
    a.prepare (fs);
    b.prepare (fs);

    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    bool pingPong = false;
    qv::Plan plan = changingPlan (rng, pingPong);
    std::array<std::array<bool, qv::kMaxSegments>, 2> wasActive {};
    int staleReturns = 0, heldBlocks = 0;
    std::vector<float> in0, in1, outA0, outA1, outB0, outB1;

    for (int block = 0; block < 1500; ++block)
    {
        if (std::uniform_int_distribution<int> (0, 3) (rng) == 0)
            plan = changingPlan (rng, pingPong);
        const int n = std::uniform_int_distribution<int> (1, 1500) (rng);
        for (auto* v : { &in0, &in1, &outA0, &outA1, &outB0, &outB1 })
            v->assign ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            in0[(size_t) i] = noise (rng);
            in1[(size_t) i] = noise (rng);
        }

        std::array<std::array<bool, qv::kMaxSegments>, 2> nowActive {};
        for (int k = 0; k < plan.count; ++k)
        {
            const auto& t = plan.taps[(size_t) k];
            nowActive[(size_t) t.line][(size_t) t.segment] = true;
            if (! wasActive[(size_t) t.line][(size_t) t.segment] && staleReturns < 1000)
            {
                const auto held = a.delayLines().segmentAudio (t.line, t.segment);
                staleReturns += std::any_of (held.begin(), held.end(), [] (float v) { return v != 0.0f; }) ? 1 : 0;
            }
        }
        wasActive = nowActive;

        const float* in[2] { in0.data(), in1.data() };
        float* outA[2] { outA0.data(), outA1.data() };
        float* outB[2] { outB0.data(), outB1.data() };
        const auto mode = (qv::Mode) (block / 400 % 3);
        const double leftMs = block % 500 < 250 ? 150.0 : 1200.0;  // glides across the changes
        a.process (in, outA, 2, n, mode, leftMs, 400.0, plan, colour);
        b.process (in, outB, 2, n, mode, leftMs, 400.0, plan, colour);

        EXPECT_EQ (outA0, outB0) << "block " << block;
        EXPECT_EQ (outA1, outB1) << "block " << block;
        if (outA0 != outB0 || outA1 != outB1)
            break;
        heldBlocks += a.isLayingOut() ? 1 : 0;
    }
    EXPECT_GT (heldBlocks, 0) << "no layout move was spread over blocks";
    return staleReturns;
}
} // namespace

// Newly active segments are marked unwritten instead of being filled with zeros; the repeats
// must not hear the difference, including stale audio left in segments that drop out and
// return, wrap-around of write positions that are never reset, and ping-pong flips.
TEST (DelayEngineClearing, MarkingSegmentsUnwrittenSoundsExactlyLikeClearingThem)
{
    constexpr double fs = 8000.0;  // short segments: they fill, drop out and return within seconds
    auto lazy = std::make_unique<qv::DelayEngine>();
    auto eager = std::make_unique<qv::DelayEngine>();
    eager->setEagerClearing (true);
    const int staleReturns = expectSameOutput (*lazy, *eager, fs, 0.3f);
    EXPECT_GT (staleReturns, 50);  // the scenario really brought back segments holding old audio
}

// The left and right trains' repeats run side by side in pairs where they can; with colour 0
// and with Tape's colour blend (the paths that pair), across every mode, that must sound
// exactly like running them one at a time.
TEST (DelayEnginePairs, PairedTrainsSoundExactlyLikeRepeatsRunOneAtATime)
{
    for (const float colour : { 0.0f, 0.3f })
    {
        SCOPED_TRACE (colour);
        auto paired = std::make_unique<qv::DelayEngine>();
        auto single = std::make_unique<qv::DelayEngine>();
        single->setPairing (false);
        expectSameOutput (*paired, *single, 8000.0, colour);
    }
}

namespace
{
/** The side (0 or 1) whose repeats are the same in both plans, or -1 when both change. */
int untouchedSide (const qv::Plan& a, const qv::Plan& b)
{
    auto repeatsOf = [] (const qv::Plan& p, int side)
    {
        std::vector<std::tuple<int, int, float, float, int>> taps;
        for (int k = 0; k < p.count; ++k)
        {
            const auto& t = p.taps[(size_t) k];
            if (t.side == side)
                taps.emplace_back (t.line, t.segment, t.level, t.offsetStepMs, t.index);
        }
        return taps;
    };
    for (int side = 0; side < 2; ++side)
        if (repeatsOf (a, side) == repeatsOf (b, side))
            return side;
    return -1;
}
} // namespace

// A repeat keeps its level ramp and filter memory while its segment stays in use, whatever
// happens to the other train: changing one channel's count must not touch the other channel.
TEST (DelayEngineRepeatState, ChangingOneCountLeavesTheOtherChannelBitIdentical)
{
    struct Change { bool pingPong; int fromL, fromR, toL, toR; };
    const Change changes[] {
        { false, 7, 7, 3, 7 }, { false, 3, 7, 7, 7 }, { false, 7, 7, 7, 3 }, { false, 7, 3, 7, 7 },
        { true, 7, 7, 9, 7 },  // one more repeat, on the right
        { true, 7, 7, 5, 7 },  // one fewer, on the left
    };
    auto a = std::make_unique<qv::DelayEngine>();
    auto b = std::make_unique<qv::DelayEngine>();
    const auto input = std::array { noise (60000, 5, 0.5f), noise (60000, 6, 0.5f) };
    constexpr int block = 512, changeAt = 40 * block;

    for (const auto mode : { qv::Mode::Tape, qv::Mode::Analog, qv::Mode::Digital })
        for (const auto& c : changes)
        {
            SCOPED_TRACE (testing::Message() << "mode " << (int) mode << ", ping-pong " << c.pingPong << ", " << c.fromL << "+"
                                             << c.fromR << " to " << c.toL << "+" << c.toR);
            // Ping-pong samples the curve along one train, so there a flat curve keeps the
            // levels of the repeats that stay.
            const auto curve = c.pingPong ? flat (0.8f) : falling();
            auto planOf = [&] (int l, int r)
            { return qv::makePlan ({ 100.0, l }, { 130.0, r }, c.pingPong, true, curve, 10.0, nullptr, nullptr, nullptr, false); };
            const auto before = planOf (c.fromL, c.fromR), after = planOf (c.toL, c.toR);
            const int kept = untouchedSide (before, after);
            ASSERT_GE (kept, 0);

            a->prepare (kFs);
            b->prepare (kFs);
            Stereo outA (input[0].size()), outB (input[0].size());
            for (size_t s = 0; s + block <= input[0].size(); s += block)
            {
                const float* in[2] = { input[0].data() + s, input[1].data() + s };
                float* oa[2] = { outA.l.data() + s, outA.r.data() + s };
                float* ob[2] = { outB.l.data() + s, outB.r.data() + s };
                a->process (in, oa, 2, block, mode, 100.0, 130.0, before, 0.0f);
                b->process (in, ob, 2, block, mode, 100.0, 130.0, (int) s < changeAt ? before : after, 0.0f);
            }
            EXPECT_EQ (kept == 0 ? outA.l : outA.r, kept == 0 ? outB.l : outB.r);
            EXPECT_NE (kept == 0 ? outA.r : outA.l, kept == 0 ? outB.r : outB.l);
        }
}

// Carrying each segment's fraction along its chain moves reads by up to a sample; the move is
// glided in, so when a delay change starts or settles the output follows the plain fractional
// read smoothly, without a jump of its own.
TEST (DelayEngineReads, GlideStartsAndEndsWithoutAJump)
{
    constexpr double fs = 44100.0, hz = 50.0;
    constexpr float amplitude = 0.5f;
    auto whole = std::make_unique<qv::DelayEngine>();
    auto plain = std::make_unique<qv::DelayEngine>();
    plain->setWholeSampleReads (false);
    whole->prepare (fs);
    plain->prepare (fs);

    const auto plan = leftTrain (375.0, 3, flat (1.0f));
    const size_t length = (size_t) (6.0 * fs);
    Stereo in (length), outWhole (length), outPlain (length);
    for (size_t n = 0; n < length; ++n)
        in.l[n] = amplitude * (float) std::sin (2 * M_PI * hz * (double) n / fs);
    constexpr int block = 256;
    for (size_t s = 0; s + block <= length; s += block)
    {
        const double seconds = (double) s / fs;
        const double ms = seconds < 2.0 || seconds >= 4.0 ? 375.0 : 500.0;  // 16537.5 and 22050 samples
        const float* i[2] = { in.l.data() + s, in.r.data() + s };
        float* w[2] = { outWhole.l.data() + s, outWhole.r.data() + s };
        float* p[2] = { outPlain.l.data() + s, outPlain.r.data() + s };
        whole->process (i, w, 1, block, qv::Mode::Digital, ms, ms, plan, 0.0f);
        plain->process (i, p, 1, block, qv::Mode::Digital, ms, ms, plan, 0.0f);
    }

    // A read that jumps by a quarter of a sample changes one step of a repeat by this much.
    const double quarterSampleJump = 0.25 * amplitude * 2 * M_PI * hz / fs;
    double worst = 0.0;
    for (size_t n = 3 * 16538 + 8; n + 1 < length; ++n)
    {
        const double stepWhole = outWhole.l[n + 1] - outWhole.l[n];
        const double stepPlain = outPlain.l[n + 1] - outPlain.l[n];
        worst = std::max (worst, std::abs (stepWhole - stepPlain));
    }
    EXPECT_LT (worst, quarterSampleJump);
    EXPECT_NE (outWhole.l, outPlain.l);  // the reads really differ
}

namespace
{
uint64_t transposition (int semitones) { return uint64_t { 1 } << (semitones - qv::kMinSemitones); }
} // namespace

TEST_F (DelayEngineTest, ARepeatIsSilentUntilItsShifterArrivesThenFadesIn)
{
    engine().prepare (kFs, 0);
    EXPECT_EQ (engine().heldTranspositions(), 0u);
    Steps octave {};
    octave[0] = 12;
    const auto plan = leftTrain (100.0, 1, flat (1.0f), &octave);
    const auto in = sineBurst (512 * 94, 0, 512 * 94, 440.0);

    Stereo out (in.size());
    const size_t arrival = 512 * 47;  // a block edge
    for (size_t s = 0; s < in.size(); s += 512)
    {
        if (s == arrival)
            engine().useTranspositions (transposition (12));  // the message thread's turn
        const float* i[2] = { in.l.data() + s, in.r.data() + s };
        float* o[2] = { out.l.data() + s, out.r.data() + s };
        engine().process (i, o, 2, 512, qv::Mode::Digital, 100.0, 100.0, plan, 0.0f);
    }
    EXPECT_EQ (engine().heldTranspositions(), transposition (12));

    size_t first = 0;
    while (first < out.size() && out.l[first] == 0.0f)
        ++first;
    ASSERT_LT (first, out.size()) << "the shifter never sounded";
    EXPECT_GE (first, arrival);
    EXPECT_LE (first, arrival + (size_t) engine().getShifterLatency() + 2048);
    float onset = 0.0f, later = 0.0f;
    for (size_t n = first; n < first + 16; ++n)
        onset = std::max (onset, std::abs (out.l[n]));
    for (size_t n = first + 4800; n < first + 14400; ++n)
        later = std::max (later, std::abs (out.l[n]));
    EXPECT_GT (later, 0.3f);
    EXPECT_LT (onset, 0.1f * later);  // no step into the sound
}

TEST_F (DelayEngineTest, TranspositionsComeAndGoWhileSoundRunsWithoutTheAudioThreadAllocating)
{
    engine().prepare (kFs, 0);
    Steps steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = i % 3 == 0 ? 12 : (i % 3 == 1 ? -5 : 7);
    const auto plan = qv::makePlan ({ 40.0, 12 }, { 50.0, 12 }, false, true, falling(), 0.0, nullptr, &steps, nullptr, false);
    const uint64_t inPlan = qv::transpositionsIn (plan);
    ASSERT_EQ (inPlan, transposition (12) | transposition (-5) | transposition (7));
    const auto in = sineBurst (256 * 375, 0, 72000, 330.0);

    // Another thread plays the message thread, changing its mind as fast as it can.
    std::atomic<bool> done { false };
    std::thread messageThread ([&]
    {
        const uint64_t choices[] { inPlan, transposition (7), 0, transposition (-5) | transposition (24) };
        for (int turn = 0; ! done.load(); ++turn)
        {
            engine().useTranspositions (choices[turn % 4]);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    Stereo out (in.size());
    {
        qvtest::AllocationCounter counter;
        for (size_t s = 0; s < in.size(); s += 256)
        {
            const float* i[2] = { in.l.data() + s, in.r.data() + s };
            float* o[2] = { out.l.data() + s, out.r.data() + s };
            engine().process (i, o, 2, 256, qv::Mode::Tape, 40.0, 50.0, plan, 0.0f);
        }
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);
    }
    done.store (true);
    messageThread.join();
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_TRUE (std::isfinite (out.l[n]) && std::abs (out.l[n]) <= 2.0f) << n;

    // Settled on the plan's own: those held, and nothing else once the rest has been let go of.
    const Stereo silence (256);
    for (int turn = 0; turn < 8; ++turn)
    {
        engine().useTranspositions (inPlan);
        run (silence, plan, qv::Mode::Tape, 40.0, 0.0f, 256);
    }
    EXPECT_EQ (engine().heldTranspositions(), inPlan);
    const size_t heldBytes = engine().memoryBytes();
    engine().prepare (kFs, 0);
    const size_t noneBytes = engine().memoryBytes();
    engine().prepare (kFs, qv::kAllTranspositions);
    const size_t allBytes = engine().memoryBytes();
    EXPECT_LT ((heldBytes - noneBytes) * 10, allBytes - noneBytes);  // three shifters of 48
}

TEST (Transpositions, AreThoseAnyTrainOfTheStepsCanReach)
{
    Steps left {}, right {};
    left[0] = 3;
    left[63] = -24;
    right[5] = 7;
    const auto bit = [] (int semitones) { return uint64_t { 1 } << (semitones - qv::kMinSemitones); };
    EXPECT_EQ (qv::transpositionsFor (Steps {}, Steps {}, true), 0u);
    EXPECT_EQ (qv::transpositionsFor (left, right, false), bit (3) | bit (-24) | bit (7));
    // Stacked, every repeat after the first adds its step to the one before: 3 from the start,
    // 3 - 24 at the end; the right train adds 7 from its sixth repeat on, and in ping-pong the
    // sides take turns.
    const auto stacked = qv::transpositionsFor (left, right, true);
    EXPECT_EQ (stacked & (bit (3) | bit (-21) | bit (7)), bit (3) | bit (-21) | bit (7));
    EXPECT_EQ (stacked & bit (0), 0u);
}
