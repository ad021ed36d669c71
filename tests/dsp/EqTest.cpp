/*
 * Checks the equaliser from two sides: the filter sections that eqSections designs for a band, and
 * the stateful qv::Eq that runs bands over audio. Design tests judge the coefficients themselves
 * or the response that magnitudeDb computes from them. Processing tests call prepare, then
 * process, and look at the samples or at the public current, z and reset members, which expose the
 * gliding values, the filter memory and the pending snap. Order matters there: the first process
 * call after prepare takes the targets at once, later calls glide towards new ones.
 * ProcessAppliesTheDesignedResponse ties both sides together.
 */
#include "dsp/Eq.h"
#include "EqBandSupport.h"

#include "SignalSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace
{
using Sections = std::array<qv::Sos, qv::kEqMaxSections>;
using Bands = std::array<qv::EqBand, qv::kEqBandCount>;
constexpr double kPi = 3.141592653589793;


// Only the first count entries of sections belong to the design, so loops stop at count and not at
// the array size.
struct Design
{
    Sections sections {};
    int count = 0;
};

Design design (const qv::EqBand& b, double fs)
{
    Design d;
    d.count = qv::eqSections (b, fs, d.sections);
    return d;
}

// Evaluates the cascade on the unit circle: the sections run in series, so their complex responses
// multiply. A design with no sections gives h = 1, that is 0 dB; a response of exactly zero gives
// minus infinity.
double magnitudeDb (const Design& d, double freq, double fs)
{
    // This is z to the power −1, hence the negative angle. At a quarter of the sample rate it is
    // −j, and z2 is −1.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * freq / fs);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (int s = 0; s < d.count; ++s)
    {
        const auto& c = d.sections[(size_t) s];
        h *= (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }
    return 20.0 * std::log10 (std::abs (h));
}

// Q of a second-order cut section, recovered from its poles: a2 = (1 − α) / (1 + α), α = sin w0 / 2Q.
double sectionQ (const qv::Sos& s, double freq, double fs)
{
    // The formula above solved for α: a2 = 0.6 gives 0.4 / 1.6 = 0.25. It holds only if freq is
    // the corner the section was designed at.
    const double alpha = (1.0 - s.a2) / (1.0 + s.a2);
    return std::sin (2.0 * kPi * freq / fs) / (2.0 * alpha);
}

std::vector<float> noise (int n, unsigned seed)
{
    // The leading :: is needed: this two-argument overload hides the shared helper inside the
    // namespace.
    return ::noise (n, seed, 1.0f);
}

// Filters both channels in place, block by block, with the same targets throughout. Only the
// length of l is read, so r must be at least as long.
void processStereo (qv::Eq& eq, std::vector<float>& l, std::vector<float>& r, const Bands& target,
                    bool enabled, int block = 512)
{
    for (int start = 0; start < (int) l.size(); start += block)
    {
        // The last block may be short: 256 samples with the default block size make one call of
        // 256.
        const int n = std::min (block, (int) l.size() - start);
        float* ch[] = { l.data() + start, r.data() + start };
        eq.process (ch, 2, n, target, enabled);
    }
}

// Looks at both channels and at all sections, including those the band's present type may not use.
// The exact comparison with zero is intended: memory that merely decayed does not count as
// cleared.
bool bandMemoryIsClear (const qv::Eq& eq, int k)
{
    for (auto& channel : eq.z[k])
        for (auto& section : channel)
            if (section[0] != 0.0 || section[1] != 0.0)
                return false;
    return true;
}
} // namespace

// Compares samples exactly, so running the filters at unity gain would not be enough if it rounded
// even one sample.
TEST (Eq, PassesSignalBitIdenticalWhenBandsOffOrDisabled)
{
    Bands allOff {};
    Bands allOn {};
    // The modulo keeps the type valid for every band index; the frequencies are 300, 600, 900 Hz
    // and so on, all with 9 dB, so a band that ran by mistake would show.
    for (int k = 0; k < qv::kEqBandCount; ++k)
        allOn[(size_t) k] = band (k % qv::kEqTypeCount, 300.0f * (float) (k + 1), 9.0f, 2.0f, 3);
    // An audible setting that is switched off shows that the on flag decides, not neutral
    // parameters.
    allOff[2] = allOn[2];
    allOff[2].on = false;

    struct Case { const char* name; Bands bands; bool enabled; };
    for (const Case& c : { Case { "bands off", allOff, true }, Case { "disabled", allOn, false } })
    {
        SCOPED_TRACE (c.name);
        qv::Eq eq;
        eq.prepare (48000.0);
        auto l = noise (3000, 1), r = noise (3000, 2);
        const auto l0 = l, r0 = r;
        processStereo (eq, l, r, c.bands, c.enabled, 500);
        EXPECT_EQ (l, l0);
        EXPECT_EQ (r, r0);
    }
}

TEST (Eq, DisabledEqFreezesItsGlide)
{
    qv::Eq eq;
    eq.prepare (48000.0);
    Bands bands {};
    bands[0] = band (qv::kEqBell, 1000.0f, 0.0f);
    std::vector<float> l (256, 0.1f), r (256, 0.1f);
    // The first call after prepare sets current to the 0 dB target, which gives the frozen value
    // checked below.
    processStereo (eq, l, r, bands, true);

    bands[0].gain = 12.0f;
    processStereo (eq, l, r, bands, false);
    // Exactly zero, since even one glide step towards 12 dB would have moved it.
    EXPECT_EQ (eq.current[0].gain, 0.0f);
    processStereo (eq, l, r, bands, true);
    EXPECT_GT (eq.current[0].gain, 0.0f);
}

TEST (Eq, UnknownTypeWritesNoSections)
{
    Sections out {};
    // A marker value: it survives only if eqSections leaves the output array alone.
    out[0].b0 = 7.0;
    for (int type : { -1, qv::kEqTypeCount, 99 })
    {
        EXPECT_EQ (qv::eqSections (band (type, 1000.0f), 48000.0, out), 0);
        EXPECT_EQ (out[0].b0, 7.0);
    }
}

TEST (Eq, ShelvesAndBellAreFlatAtZeroDb)
{
    for (int type : { qv::kEqBell, qv::kEqLowShelf, qv::kEqHighShelf, qv::kEqTiltShelf })
    {
        SCOPED_TRACE (type);
        const auto d = design (band (type, 800.0f, 0.0f, 3.0f), 48000.0);
        // The tilt is built from two sections, the other three types from one.
        ASSERT_EQ (d.count, type == qv::kEqTiltShelf ? 2 : 1);
        for (int s = 0; s < d.count; ++s)
        {
            const auto& c = d.sections[(size_t) s];
            // At 0 dB the numerator must equal the denominator, so that each section cancels to 1
            // whatever its Q, here 3.
            EXPECT_NEAR (c.b0, 1.0, 1e-12);
            EXPECT_NEAR (c.b1, c.a1, 1e-12);
            EXPECT_NEAR (c.b2, c.a2, 1e-12);
        }
        for (double f : { 20.0, 800.0, 15000.0 })
            EXPECT_NEAR (magnitudeDb (d, f, 48000.0), 0.0, 1e-9);
    }
}

// The cuts are bilinear Butterworth filters of order 1, 2, 4 and 8 at Q 0.7071, so their
// magnitude is 1 / sqrt(1 + Ω^2N) with Ω the prewarped frequency ratio, for every frequency.
TEST (Eq, CutsMatchButterworthMagnitude)
{
    const double fs = 48000.0, fc = 1000.0;
    const int orders[] = { 1, 2, 4, 8 };
    for (int type : { qv::kEqLowCut, qv::kEqHighCut })
        for (int slope = 0; slope < 4; ++slope)
        {
            SCOPED_TRACE (testing::Message() << "type " << type << " slope " << slope);
            const auto d = design (band (type, (float) fc, 0.0f, 0.7071f, slope), fs);
            // A section holds up to second order, so orders 1 and 2 take one, order 4 takes two
            // and order 8 takes four.
            ASSERT_EQ (d.count, slope < 2 ? 1 : slope == 2 ? 2 : 4);
            for (double f : { 50.0, 300.0, 700.0, 1000.0, 1400.0, 3000.0, 12000.0 })
            {
                // The bilinear transform bends the frequency axis, so the ratio is taken between
                // tangents. At f = fc it is 1, and every order then gives −10 log10(2) = −3.01 dB.
                const double omega = std::tan (kPi * f / fs) / std::tan (kPi * fc / fs);
                // A low cut mirrors the high cut around the corner, hence the inverse ratio.
                const double ratio = type == qv::kEqHighCut ? omega : 1.0 / omega;
                const double expected = -10.0 * std::log10 (1.0 + std::pow (ratio, 2 * orders[slope]));
                EXPECT_NEAR (magnitudeDb (d, f, fs), expected, 0.02) << f << " Hz";
            }
        }
}

// The gain of a second-order cut at its corner equals its Q, and 20 log10(0.7071) is −3.0103 dB.
TEST (Eq, TwelveDbCutIsMinusThreeDbAtCorner)
{
    for (int type : { qv::kEqLowCut, qv::kEqHighCut })
        EXPECT_NEAR (magnitudeDb (design (band (type, 2000.0f, 0.0f, 0.7071f, 1), 44100.0), 2000.0, 44100.0),
                     -3.0103, 0.001);
}

TEST (Eq, SixDbCutIgnoresQ)
{
    const auto a = design (band (qv::kEqLowCut, 500.0f, 0.0f, 0.3f, 0), 48000.0);
    const auto b = design (band (qv::kEqLowCut, 500.0f, 0.0f, 8.0f, 0), 48000.0);
    EXPECT_EQ (a.sections[0].b0, b.sections[0].b0);
    EXPECT_EQ (a.sections[0].b1, b.sections[0].b1);
    EXPECT_EQ (a.sections[0].a1, b.sections[0].a1);
    // With a2 at zero the section is first order and has no term that Q could enter.
    EXPECT_EQ (a.sections[0].a2, 0.0);
}

TEST (Eq, FortyEightDbHighCutFallsFortyEightPerOctaveAndQReshapesLastSectionOnly)
{
    const double fs = 96000.0, fc = 100.0;
    const auto flat = design (band (qv::kEqHighCut, (float) fc, 0.0f, 0.7071f, 3), fs);
    ASSERT_EQ (flat.count, 4);
    // One octave, well above the corner. Order 8 falls 8 × 6.02 = 48.2 dB, and the frequency
    // warping adds about 0.2 dB, which the tolerance covers.
    EXPECT_NEAR (magnitudeDb (flat, 1600.0, fs) - magnitudeDb (flat, 3200.0, fs), 48.0, 0.5);

    // Twice the Q of the flat design. The first three sections must keep their fixed Qs, while the
    // last scales with the band: 2.5629 × 1.4142 / 0.7071 = 5.1258.
    const auto peaky = design (band (qv::kEqHighCut, (float) fc, 0.0f, 1.4142f, 3), fs);
    const double butterworthQs[] = { 0.5098, 0.6013, 0.9, 2.5629 };
    for (int s = 0; s < 3; ++s)
    {
        EXPECT_NEAR (sectionQ (flat.sections[(size_t) s], fc, fs), butterworthQs[s], 1e-9);
        EXPECT_NEAR (sectionQ (peaky.sections[(size_t) s], fc, fs), butterworthQs[s], 1e-9);
    }
    EXPECT_NEAR (sectionQ (flat.sections[3], fc, fs), 2.5629, 1e-4);
    EXPECT_NEAR (sectionQ (peaky.sections[3], fc, fs), 5.1258, 1e-3);
}

TEST (Eq, FrequencyIsClampedToTenHzAndFortyNinePercentOfRate)
{
    // The upper limits are 0.49 × 44100 = 21609 Hz and 0.49 × 48000 = 23520 Hz. A clamped band
    // must design the same filter as one set to the limit itself.
    struct Case { double fs; float freq; float behavesAs; };
    for (const Case& c : { Case { 48000.0, 5.0f, 10.0f }, Case { 48000.0, -3.0f, 10.0f },
                           Case { 44100.0, 22000.0f, 21609.0f }, Case { 48000.0, 30000.0f, 23520.0f } })
        for (int type : { qv::kEqBell, qv::kEqLowCut, qv::kEqHighCut })
        {
            SCOPED_TRACE (testing::Message() << c.freq << " Hz at " << c.fs << ", type " << type);
            const auto got = design (band (type, c.freq, 6.0f, 1.0f, 3), c.fs);
            const auto want = design (band (type, c.behavesAs, 6.0f, 1.0f, 3), c.fs);
            ASSERT_EQ (got.count, want.count);
            for (int s = 0; s < got.count; ++s)
            {
                EXPECT_DOUBLE_EQ (got.sections[(size_t) s].b0, want.sections[(size_t) s].b0);
                EXPECT_DOUBLE_EQ (got.sections[(size_t) s].a1, want.sections[(size_t) s].a1);
                EXPECT_DOUBLE_EQ (got.sections[(size_t) s].a2, want.sections[(size_t) s].a2);
            }
        }
}

// 12 dB of tilt means −6 dB below and +6 dB above, with the set frequency as the pivot. The outer
// points lie far enough away for the shelves to have levelled out.
TEST (Eq, TiltShelfSplitsItsGainAroundTheFrequency)
{
    const auto d = design (band (qv::kEqTiltShelf, 1000.0f, 12.0f), 48000.0);
    EXPECT_NEAR (magnitudeDb (d, 15.0, 48000.0), -6.0, 0.1);
    EXPECT_NEAR (magnitudeDb (d, 1000.0, 48000.0), 0.0, 1e-6);
    EXPECT_NEAR (magnitudeDb (d, 20000.0, 48000.0), 6.0, 0.1);
}

TEST (Eq, BellAndBandPassPeakAtTheirCentre)
{
    EXPECT_NEAR (magnitudeDb (design (band (qv::kEqBell, 2000.0f, -9.0f, 4.0f), 48000.0), 2000.0, 48000.0), -9.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (design (band (qv::kEqBandPass, 2000.0f, 0.0f, 4.0f), 48000.0), 2000.0, 48000.0), 0.0, 1e-9);
    // A notch has its zeros on the unit circle; rounding may leave a tiny residue, so the test
    // asks for a bound and not for an exact value.
    EXPECT_LT (magnitudeDb (design (band (qv::kEqNotch, 2000.0f, 0.0f, 4.0f), 48000.0), 2000.0, 48000.0), -100.0);
}

// The processed signal must follow the designed response: a steady sine through a bell comes out
// scaled by the bell's gain at that frequency.
TEST (Eq, ProcessAppliesTheDesignedResponse)
{
    const double fs = 48000.0;
    Bands bands {};
    bands[1] = band (qv::kEqBell, 1000.0f, 12.0f, 1.0f);
    bands[4] = band (qv::kEqLowCut, 100.0f, 0.0f, 0.7071f, 3);
    qv::Eq eq;
    eq.prepare (fs);
    for (double f : { 60.0, 1000.0, 3000.0 })
    {
        SCOPED_TRACE (f);
        // The same Eq serves all three sines, so its memory still holds the previous one. The
        // first 19200 samples, 400 ms, let that and the start transient die away before the
        // measurement.
        std::vector<float> l (24000), r (24000);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = (float) (0.1 * std::sin (2.0 * kPi * f * (double) i / fs));
        processStereo (eq, l, r, bands, true, 480);
        double sumSquares = 0.0;  // over a whole number of periods of every test frequency
        // 4800 samples are 0.1 s, or 6, 100 and 300 periods of the three sines, so the RMS has no
        // error from a cut period.
        for (size_t i = l.size() - 4800; i < l.size(); ++i)
            sumSquares += (double) l[i] * l[i];
        const double rms = std::sqrt (sumSquares / 4800.0);
        // The two bands run in series, so their gains in dB add.
        const double expected = magnitudeDb (design (bands[1], fs), f, fs) + magnitudeDb (design (bands[4], fs), f, fs);
        EXPECT_NEAR (20.0 * std::log10 (rms * std::sqrt (2.0) / 0.1), expected, 0.01);
        EXPECT_EQ (l, r);
    }
}

// A one-pole glide advanced every 32 samples with a 30 ms time constant covers 1 − 1/e of a step in
// 30 ms: gain linearly in dB, frequency and Q geometrically.
TEST (Eq, GlideCoversSixtyThreePercentInThirtyMs)
{
    const double fs = 48000.0;
    Bands bands {};
    bands[0] = band (qv::kEqBell, 1000.0f, 0.0f, 1.0f);
    qv::Eq eq;
    eq.prepare (fs);
    // Silence is enough, because the glide follows the sample count and not the signal.
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    processStereo (eq, l, r, bands, true);
    EXPECT_EQ (eq.current[0].gain, 0.0f);

    bands[0].gain = 12.0f;
    bands[0].freq = 4000.0f;
    bands[0].q = 4.0f;
    std::vector<float> l30 (1440, 0.0f), r30 (1440, 0.0f);  // 30 ms: 45 chunks of 32
    processStereo (eq, l30, r30, bands, true, 480);
    // About 0.632, so the gain should reach 7.59 dB, the frequency 1000 × 4^0.632 = 2402 Hz and
    // the Q 2.40.
    const double covered = 1.0 - std::exp (-1.0);
    EXPECT_NEAR (eq.current[0].gain, 12.0 * covered, 0.01);
    EXPECT_NEAR (eq.current[0].freq, 1000.0 * std::pow (4.0, covered), 2.0);
    EXPECT_NEAR (eq.current[0].q, std::pow (4.0, covered), 0.005);
}

TEST (Eq, ResetStartsFromTargetsWithoutGlide)
{
    Bands bands {};
    bands[3] = band (qv::kEqHighShelf, 5000.0f, -7.0f, 2.0f);
    qv::Eq eq;
    eq.prepare (44100.0);
    // The indices are band, channel, section and state; channel 1 is r, which is why r is checked
    // below. Written after prepare, the value can only be cleared by the process call.
    eq.z[3][1][0][0] = 0.5;  // stale memory must not leak into the first block
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    processStereo (eq, l, r, bands, true);
    EXPECT_EQ (eq.current[3].gain, -7.0f);
    EXPECT_FLOAT_EQ (eq.current[3].freq, 5000.0f);
    // The snap is used up, so the next call glides.
    EXPECT_FALSE (eq.reset);
    for (float x : r)
        EXPECT_EQ (x, 0.0f);
}

TEST (Eq, TypeChangeSnapsOnlyThatBand)
{
    Bands bands {};
    bands[0] = band (qv::kEqBell, 500.0f, 6.0f, 1.0f);
    bands[1] = band (qv::kEqHighShelf, 3000.0f, -6.0f, 0.7f);
    qv::Eq eq;
    eq.prepare (48000.0);
    auto l = noise (2048, 3), r = noise (2048, 4);
    processStereo (eq, l, r, bands, true);

    // Both bands start gliding towards new values …
    bands[0].gain = -12.0f;
    bands[0].freq = 2000.0f;
    bands[1].gain = 6.0f;
    // 2048 samples are 64 glide steps, which cover about 76 % of the way: band 0 stands near −7.7
    // dB, still short of its target.
    processStereo (eq, l, r, bands, true);
    const auto bandOneBefore = eq.current[1];
    // Two channels, four sections and two states make the 16 doubles copied below.
    double memoryOne[2][4][2];
    std::copy (&eq.z[1][0][0][0], &eq.z[1][0][0][0] + 16, &memoryOne[0][0][0]);
    // These two guards make sure that there is memory to clear and a distance left to jump;
    // otherwise the checks after the type change would prove nothing.
    ASSERT_FALSE (bandMemoryIsClear (eq, 0));
    ASSERT_NE (eq.current[0].gain, -12.0f);

    // … then band 0 changes type: it jumps and starts clean, band 1 is left alone.
    bands[0].type = qv::kEqLowShelf;
    // With zero samples there is no filtering and no glide step, so any difference comes from the
    // snap alone. The channel pointer is null and must not be read.
    eq.process (nullptr, 2, 0, bands, true);
    EXPECT_EQ (eq.current[0].type, qv::kEqLowShelf);
    EXPECT_EQ (eq.current[0].gain, -12.0f);
    EXPECT_EQ (eq.current[0].freq, 2000.0f);
    EXPECT_TRUE (bandMemoryIsClear (eq, 0));
    EXPECT_EQ (eq.current[1].gain, bandOneBefore.gain);
    EXPECT_TRUE (std::equal (&memoryOne[0][0][0], &memoryOne[0][0][0] + 16, &eq.z[1][0][0][0]));

    // Slope and on/off changes snap too.
    bands[1].slope = 3;
    eq.process (nullptr, 2, 0, bands, true);
    EXPECT_EQ (eq.current[1].gain, 6.0f);
    EXPECT_TRUE (bandMemoryIsClear (eq, 1));
}

TEST (Eq, ZeroFrequencyTargetStaysFinite)
{
    Bands bands {};
    // Zero is dangerous for both values: a geometric glide cannot reach it, and α divides by Q.
    // The design treats 0 Hz as 10 Hz.
    bands[0] = band (qv::kEqBell, 0.0f, 6.0f, 0.0f);
    qv::Eq eq;
    eq.prepare (48000.0);
    auto l = noise (1024, 5), r = noise (1024, 6);
    processStereo (eq, l, r, bands, true);
    for (float x : l)
        ASSERT_TRUE (std::isfinite (x));
}

// Each channel has its own memory: a stereo pass equals two mono passes.
TEST (Eq, StereoChannelsAreIndependent)
{
    Bands bands {};
    bands[0] = band (qv::kEqLowCut, 80.0f, 0.0f, 1.0f, 3);
    bands[5] = band (qv::kEqBell, 1500.0f, 5.0f, 2.0f);
    const auto l0 = noise (2000, 7), r0 = noise (2000, 8);
    auto l = l0, r = r0;
    qv::Eq stereo;
    stereo.prepare (48000.0);
    processStereo (stereo, l, r, bands, true, 300);

    for (const auto* pair : { &l0, &r0 })
    {
        auto mono = *pair;
        qv::Eq eq;
        eq.prepare (48000.0);
        // Uses the same 300-sample blocks as the stereo pass, ending with one of 200, so that both
        // runs do the same arithmetic and can be compared exactly.
        for (int start = 0; start < (int) mono.size(); start += 300)
        {
            float* ch[] = { mono.data() + start };
            eq.process (ch, 1, std::min (300, (int) mono.size() - start), bands, true);
        }
        EXPECT_EQ (mono, pair == &l0 ? l : r);
    }
}
