#include "dsp/DelayEngine.h"

#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

// The engine's output for a set of fixed scenarios, pinned to figures recorded from a plain
// sample-by-sample version of it. Its inner loops are specialised for speed; any change to what
// they compute shows up here. Without tape modulation the output must match bit for bit.
// The tape LFO runs as a phasor whose last digits differ from calling std::sin every sample; that
// moves read positions by ~1e-13 samples, which now and then flips the rounding of a float, and
// the machine's low-frequency float filters carry such a flip on as roundoff noise of up to ~1e-4.
// Those scenarios compare the energy within 1e-6 (measured: 3e-8) and the plain and time-weighted
// sums within 1e-4 of the summed magnitude (measured: 5e-6); a wrong sample, gain or delay moves
// them far more.
namespace
{
constexpr double kFs = 48000.0;
constexpr size_t kLength = 40000;

struct Scenario
{
    const char* name;
    qv::Mode mode;
    float colour;
    double msL, msR;
    int repeatsL, repeatsR;
    bool pingPong;
    double spreadMs;
    bool pitched;
    int channels;
    bool cycleModes;  // Tape, Analog, Digital in turn, one block each
    bool shortestSegments;  // a hand-wired plan that feeds segments 62 and 63 straight from the input
    uint64_t hash;    // of the output's bits, for scenarios without tape modulation
    double sum, sumSquares, weighted;
};

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

bool modulated (const Scenario& s) { return s.mode == qv::Mode::Tape || s.cycleModes; }

struct Signature
{
    uint64_t hash = 1469598103934665603ull;
    double sum = 0, sumSquares = 0, weighted = 0, sumAbs = 0;

    void add (float v, size_t n)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 1099511628211ull;
        }
        sum += v;
        sumSquares += (double) v * v;
        weighted += (double) v * ((double) (n % 61) - 30.0);  // moves when samples shift in time
        sumAbs += std::abs ((double) v);
    }
};

qv::Plan planFor (const Scenario& s)
{
    std::array<float, qv::kCurvePoints> curve {}, curveR {};
    for (size_t i = 0; i < curve.size(); ++i)
    {
        curve[i] = 1.0f - 0.6f * (float) i / 127.0f;
        curveR[i] = 0.4f + 0.5f * (float) ((i * 37) % 128) / 127.0f;
    }
    std::array<int, qv::kPitchSteps> left {}, right {};
    for (int i = 0; i < qv::kPitchSteps; ++i)
    {
        left[(size_t) i] = (i % 5 == 2) ? 0 : (i * 7) % 13 - 6;
        right[(size_t) i] = (i % 3 == 0) ? 0 : 12 - (i * 5) % 25;
    }
    auto plan = qv::makePlan ({ s.msL, s.repeatsL }, { s.msR, s.repeatsR }, s.pingPong, s.channels == 2, curve,
                              s.spreadMs, &curveR, s.pitched ? &left : nullptr, s.pitched ? &right : nullptr, s.pitched);
    if (s.shortestSegments)
    {
        // The last segments of both lines on their own, straight from the input.
        plan.count = 3;
        plan.taps[0] = plan.taps[1] = plan.taps[2] = qv::Tap {};
        plan.taps[0].segment = 63;
        plan.taps[0].level = 0.9f;
        plan.taps[1].segment = 62;
        plan.taps[1].prev = 0;
        plan.taps[1].index = 1;
        plan.taps[1].level = 0.7f;
        plan.taps[2].side = plan.taps[2].input = plan.taps[2].line = 1;
        plan.taps[2].segment = 63;
        plan.taps[2].offsetStepMs = -3.0f;
    }
    return plan;
}

Signature render (qv::DelayEngine& engine, const Scenario& s)
{
    engine.prepare (kFs);
    const auto plan = planFor (s);

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> level (-0.4f, 0.4f);
    std::vector<float> inL (kLength), inR (kLength), outL (kLength), outR (kLength);
    for (size_t n = 0; n < kLength; ++n)
    {
        const bool burst = (n / 4000) % 3 != 2;  // silences let the tails and shifter resets show
        inL[n] = burst ? level (rng) : 0.0f;
        inR[n] = burst ? level (rng) : 0.0f;
    }
    inL[123] = 1.0f;
    inR[4567] = -1.0f;

    std::uniform_int_distribution<int> blockSize (1, 1500);
    int block = 0;
    for (size_t s0 = 0; s0 < kLength; ++block)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize (rng), kLength - s0);
        const float* in[2] = { inL.data() + s0, inR.data() + s0 };
        float* out[2] = { outL.data() + s0, outR.data() + s0 };
        const auto mode = s.cycleModes ? (qv::Mode) (block % 3) : s.mode;
        engine.process (in, out, s.channels, n, mode, s.msL, s.msR, plan, s.colour);
        s0 += (size_t) n;
    }

    Signature sig;
    for (size_t n = 0; n < kLength; ++n)
    {
        sig.add (outL[n], n);
        if (s.channels == 2)
            sig.add (outR[n], n);
    }
    return sig;
}

using qv::Mode;

// 64 repeats at 5 ms wrap around the short segments of the later repeats; 1 ms leaves no room
// for a 10 ms spread, which the plan then drops rather than reading below the 2-sample minimum.
// Ping-pong spread is one spread each way, and a spread longer than the left time shrinks to
// fit it: the scenarios with either were recorded again when that changed. The pitched ones were
// recorded again when steps of two semitones and more down began to play the starts of sounds
// as onset grains. The two on the last segments alone read their delays at those segments' end
// while every segment had a fixed size; segments now get what their delay needs, so they were
// moved from 1000 and 900 ms (heard past the scenario's end) to 300 and 270 ms and recorded again.
const Scenario kScenarios[] = {
    { "AnalogColour0Spread20", Mode::Analog, 0.0f, 120, 170, 7, 9, false, 20, false, 2, false, false,
      0x88a944e5a90452c7ull, 0.80162117295679458, 409.82713685841622, 474.42292515208715 },
    { "AnalogColour50PitchedStacked", Mode::Analog, 0.5f, 60, 80, 12, 12, false, 10, true, 2, false, false,
      0x9430d588f7255165ull, -13.442590618647046, 554.43824814515165, -723.70498317566557 },
    { "AnalogColour100", Mode::Analog, 1.0f, 45, 45, 5, 5, false, 0, false, 2, false, false,
      0x8fbdf61ea9e3a41bull, -13.130167344972506, 1043.9102351527131, 372.45576470004562 },
    { "DigitalColour0Wrapping", Mode::Digital, 0.0f, 5, 5.5, 64, 64, false, 0, false, 2, false, false,
      0x3eb9ba43870c257dull, -662.02508446434513, 70029.637033879684, 2152.9981937215198 },
    { "AnalogColour50LastSegmentsAlone", Mode::Analog, 0.5f, 300, 270, 1, 1, false, 0, false, 2, false, true,
      0x334efa49b7f68270ull, -3.27474112093077, 201.00971822386083, 667.75301904198056 },
    { "DigitalColour50SpreadDroppedAtOneMsPitched", Mode::Digital, 0.5f, 1, 1.5, 64, 64, false, 10, true, 2, false, false,
      0xc91cbe9db804c7b6ull, -22.886537530896931, 3622.9554012430299, 1259.8899162159819 },
    { "DigitalColour100PingPong", Mode::Digital, 1.0f, 90, 110, 9, 8, true, 20, false, 2, false, false,
      0x9b22fd59b6d8213eull, -0.64002158757630623, 142.52487319670399, 125.98114844647398 },
    { "AnalogColour30MonoPitched", Mode::Analog, 0.3f, 70, 70, 10, 10, false, 10, true, 1, false, false,
      0xb5f88482c2316cebull, -7.0118965327455953, 344.58729455107533, 570.58288479996554 },
    { "TapeColour0", Mode::Tape, 0.0f, 300, 300, 7, 7, false, 10, false, 2, false, false,
      0xc6827d0260cf6831ull, -0.08846765077524843, 120.73012801384277, 875.27634506911454 },
    { "TapeColour50PingPongPitched", Mode::Tape, 0.5f, 55, 65, 10, 10, true, 10, true, 2, false, false,
      0xac28426cf2ded96full, -17.563688484146844, 267.4777894247087, -55.217764239414748 },
    { "TapeColour100Wrapping", Mode::Tape, 1.0f, 7, 6.5, 64, 64, false, 20, false, 2, false, false,
      0x9d04e2680e573a25ull, -713.48228156457208, 47105.851084196976, 144.98953755449861 },
    { "TapeColour30LastSegmentsAlone", Mode::Tape, 0.3f, 300, 270, 1, 1, false, 0, false, 2, false, true,
      0x9ec2f42b8a5a73a9ull, -2.8404987925776677, 217.06915735618901, 355.07184344707923 },
    { "ModeChangesEveryBlockPitched", Mode::Tape, 0.5f, 40, 50, 16, 16, false, 10, true, 2, true, false,
      0x436f39ce80070733ull, -26.091934818106438, 1145.1460435767308, -2087.8832138261891 },
};

class EngineRegression : public ::testing::TestWithParam<Scenario>
{
protected:
    static void SetUpTestSuite()
    {
        if (engine == nullptr)
            engine = std::make_unique<qv::DelayEngine>();
    }
    static inline std::unique_ptr<qv::DelayEngine> engine;
};
} // namespace

TEST_P (EngineRegression, MatchesRecordedOutput)
{
    const auto& s = GetParam();
    const auto got = render (*engine, s);
    char figures[160];
    std::snprintf (figures, sizeof figures, "0x%016llxull, %.17g, %.17g, %.17g", (unsigned long long) got.hash,
                   got.sum, got.sumSquares, got.weighted);
    SCOPED_TRACE (figures);
    ASSERT_GT (got.sumSquares, 1.0) << "the scenario must produce sound";

    if (! modulated (s))
    {
        EXPECT_EQ (got.hash, s.hash);
        EXPECT_EQ (got.sum, s.sum);
        EXPECT_EQ (got.sumSquares, s.sumSquares);
        EXPECT_EQ (got.weighted, s.weighted);
        return;
    }
    EXPECT_NEAR (got.sumSquares, s.sumSquares, 1e-6 * s.sumSquares);
    EXPECT_NEAR (got.sum, s.sum, 1e-4 * got.sumAbs);
    EXPECT_NEAR (got.weighted, s.weighted, 1e-4 * got.sumAbs);
}

INSTANTIATE_TEST_SUITE_P (Scenarios, EngineRegression, ::testing::ValuesIn (kScenarios),
                          [] (const auto& p) { return std::string (p.param.name); });
