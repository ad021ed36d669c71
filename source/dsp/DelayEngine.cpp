#include "DelayEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QV_SSE2 1
#else
 #define QV_SSE2 0
#endif

namespace qv
{
namespace
{
int countTrailingZeros (uint64_t bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll (bits);
#else
    int n = 0;
    for (; (bits & 1u) == 0; bits >>= 1)
        ++n;
    return n;
#endif
}

} // namespace

DelayEngine::DelayEngine() = default;

float DelayEngine::filterTap (float x, TapState& a, TapState& b, int index) const
{
    return blend.process (x, a, b, index);
}

DelayEngine::Modulation DelayEngine::modulationStep()
{
    Modulation step;
    modulate (&step.extraDelay, &step.levelFactor, 1);
    return step;
}

void DelayEngine::modulate (double* extra, float* level, int n)
{
    modulation.modulate (blend.machine, extra, level, n);
}

float DelayEngine::measureNoiseNorm (double fs)
{
    return TapeModulation::measureNoiseNorm (fs);
}

void DelayEngine::prepare (double fs)
{
    sampleRate = fs;
    numChannels = 2;

    lines.prepare (fs);

    const int block = (int) (kShifterBlockSeconds * fs);
    const int interval = (int) (kShifterIntervalSeconds * fs);
    for (int s = 0; s < kNumTranspositions; ++s)
    {
        shifters[(size_t) s].configure (2, block, interval);
        shifters[(size_t) s].setTransposeFactor ((float) std::pow (2.0, (s + kMinSemitones) / 12.0));
    }
    shifterLatency = shifters[0].latency();
    glideStep = 1.0 - std::exp (-1.0 / (kGlideSeconds * fs));

    blend.machine = makeMachine (blend.mode, fs);
    blend.colourMachine = makeMachine (Mode::Tape, fs);
    modulation.prepare (fs);

    for (auto& table : tapStates)
        for (auto& line : table)
            line.fill (TapState {});
    for (auto& line : readCarry)
        line.fill (0.0);
    for (auto& s : shifters)
        s.reset();
    shifterCountdown.fill (0);
    shiftersRunning = 0;
    std::fill (shifterIn.begin(), shifterIn.end(), 0.0f);
    firstBlock = true;
}

void DelayEngine::restartFromSilence()
{
    resetModulation();
    // The read points' fractions come from the write heads' positions, so rewinding them makes
    // the output independent of how long the lines ran before.
    lines.restartFromSilence();
}

void DelayEngine::resetModulation()
{
    modulation.reset();
}

void DelayEngine::selectMachine (Mode newMode, float color)
{
    // The repeats' filter state carries over: only the coefficients change.
    if (newMode != blend.mode)
    {
        blend.machine = makeMachine (newMode, sampleRate);
        blend.mode = newMode;
        modulation.machineChanged();
    }
    blend.colour = color;
}

void DelayEngine::runShifters (float* const* out, int channels, int start, int length)
{
    // Most blocks run no shifter at all: visit only the used and the still running ones.
    for (uint64_t pending = shiftersUsed | shiftersRunning; pending != 0; pending &= pending - 1)
    {
        const int s = countTrailingZeros (pending);
        if ((shiftersUsed >> s) & 1u)
        {
            shifterCountdown[(size_t) s] = shifterLatency + kShifterTailSamples;
            shiftersRunning |= uint64_t { 1 } << s;
        }

        float* rowL = shifterIn.data() + (size_t) (s * 2) * kSubBlock;
        float* rowR = rowL + kSubBlock;
        const float* inputs[2] = { rowL, rowR };
        float* outputs[2] = { shifterOut.data(), shifterOut.data() + kSubBlock };
        shifters[(size_t) s].process (inputs, length, outputs, length);
        shiftersRun |= uint64_t { 1 } << s;

        for (int c = 0; c < channels; ++c)
        {
            float* dest = out[c] + start;
            const float* src = outputs[c];
            for (int i = 0; i < length; ++i)
                dest[i] += src[i];
        }

        std::fill_n (rowL, length, 0.0f);
        std::fill_n (rowR, length, 0.0f);

        countDownShifter (s, length);
    }
}

void DelayEngine::countDownShifter (int s, int length)
{
    auto& countdown = shifterCountdown[(size_t) s];
    countdown = std::max (0, countdown - length);
    // A slowed-down stretcher can still be holding the end of a sound when the countdown runs
    // out: it keeps running on silence until that has come out.
    if (countdown > 0 || shifters[(size_t) s].holdsOutput())
        return;
    shifters[(size_t) s].reset();
    shiftersRunning &= ~(uint64_t { 1 } << s);
}

// The repeat loop, specialised per machine path. Each pass holds its coefficients and filter
// memory in locals: the audio pointers the loop stores through could alias the engine's float
// members, which would otherwise be reloaded every sample, and the mode and colour branches move
// out of the loop. The arithmetic is that of runMachine and MachineBlend::process, operation for
// operation.
struct TapKernels
{
    using Machine = DelayEngine::Machine;
    using TapState = DelayEngine::TapState;

    // Each pass filters a sub-block's worth of one repeat's samples from x into out.

    /** A machine that does not filter (Digital). */
    struct BypassPass
    {
        BypassPass (const Machine&, const TapState&) {}
        void process (const float* x, float* out, int n) const { std::copy_n (x, n, out); }
        void store (TapState&) const {}
    };

    /** The first repeat of a train: saturation and the tone sections. */
    struct FirstRepeatPass
    {
        std::array<DelayEngine::Section, 8> sections;
        std::array<std::array<float, 2>, 8> memory;
        int numSections;
        float drive, outputGain;

        FirstRepeatPass (const Machine& m, const TapState& s)
            : sections (m.sections), numSections (m.numSections), drive (m.drive), outputGain (m.outputGain)
        {
            std::copy_n (s.pairs.begin(), memory.size(), memory.begin());
        }

        void process (const float* x, float* out, int n)
        {
            // The saturation has no memory: all of it first, outside the sections' recurrence.
            saturate (drive, outputGain, x, out, n);

            auto state = memory;  // a local: the stores below cannot touch it
            if (numSections == (int) sections.size())
            {
                // Every section in use, as Tape and Analog have: unrolled.
                const auto c = sections;
                for (int k = 0; k < n; ++k)
                {
                    float u = out[k];
                    for (size_t i = 0; i < c.size(); ++i)
                        u = runSection (c[i], u, state[i]);
                    out[k] = u;
                }
            }
            else
            {
                for (int k = 0; k < n; ++k)
                {
                    float u = out[k];
                    for (int i = 0; i < numSections; ++i)
                        u = runSection (sections[(size_t) i], u, state[(size_t) i]);
                    out[k] = u;
                }
            }
            memory = state;
        }

        void store (TapState& s) const { std::copy (memory.begin(), memory.end(), s.pairs.begin()); }
    };

    /** The first repeat's saturation, normalised to unit slope at 0 and scaled to the output gain. */
    static void saturate (float drive, float outputGain, const float* x, float* out, int n)
    {
        for (int k = 0; k < n; ++k)
            out[k] = std::tanh (drive * x[k]) * outputGain / drive;
    }

    /** Every later repeat: one more pass of the low cut and the treble loss. */
    struct LaterRepeatPass
    {
        DelayEngine::FirstOrder lowCut, highShelf;
        std::array<float, 2> lowCutMemory, highShelfMemory;

        LaterRepeatPass (const Machine& m, const TapState& s)
            : lowCut (m.lowCut), highShelf (m.highShelf),
              lowCutMemory (s.pairs[DelayEngine::kLowCutPair]), highShelfMemory (s.pairs[DelayEngine::kHighShelfPair])
        {
        }

        void process (const float* x, float* out, int n)
        {
            const auto cut = lowCut, shelf = highShelf;  // locals: the stores below cannot touch them
            auto cutMemory = lowCutMemory, shelfMemory = highShelfMemory;
            for (int k = 0; k < n; ++k)
                out[k] = runFirstOrder (shelf, runFirstOrder (cut, x[k], cutMemory), shelfMemory);
            lowCutMemory = cutMemory;
            highShelfMemory = shelfMemory;
        }

        void store (TapState& s) const
        {
            s.pairs[DelayEngine::kLowCutPair] = lowCutMemory;
            s.pairs[DelayEngine::kHighShelfPair] = highShelfMemory;
        }
    };

    /** Tape's colour blend: the machine's output moved towards the dry read by c. */
    static void towardsDry (float c, const float* __restrict x, float* __restrict out, int n)
    {
        for (int k = 0; k < n; ++k)
            out[k] = out[k] + c * (x[k] - out[k]);
    }

    enum class Rule
    {
        machineOnly,    // no colour
        towardsDry,     // Tape
        towardsColour,  // Digital
        towardsMix      // Analog
    };

    /** The machine pass and the colour blend of one repeat (see MachineBlend::process). */
    template <class Main, class Colour, Rule rule>
    struct Blend
    {
        Main main;
        Colour colourPass;
        float colour;

        Blend (const DelayEngine& e, const TapState& a, const TapState& b)
            : main (e.blend.machine, a), colourPass (e.blend.colourMachine, b), colour (e.blend.colour)
        {
        }

        /** x through the blend into out; coloured is scratch for the colour machine's pass. */
        void process (const float* __restrict x, float* __restrict out, float* __restrict coloured, int n)
        {
            main.process (x, out, n);
            const float c = colour;
            if constexpr (rule == Rule::towardsDry)
            {
                towardsDry (c, x, out, n);
            }
            else if constexpr (rule == Rule::towardsColour || rule == Rule::towardsMix)
            {
                colourPass.process (x, coloured, n);
                for (int k = 0; k < n; ++k)
                {
                    const float y = out[k], z = coloured[k];
                    if constexpr (rule == Rule::towardsColour)
                        out[k] = y + c * (z - y);
                    else
                        out[k] = y + c * ((x[k] + z) * 0.5f - y);
                }
            }
            (void) coloured;
        }

        void store (TapState& a, TapState& b) const
        {
            main.store (a);
            colourPass.store (b);
        }
    };

    /** What one repeat's loop over a sub-block reads and writes. */
    struct Stream
    {
        float* seg;
        int length;
        int w;
        const double* delays;  // the line's delay before this repeat's offset, per sample
        const float* levelFactor;
        const float* rampAt;
        double offset, offsetSlope;  // the repeat's offset before the first sample, its change per sample
        double longest, latency;
        float from, change;
        const float* input;
        float* own;
        float* sum;
        float* shifted;
        int count;
        DelayEngine::ReadScratch* scratch;
        int* written;  // writes since the segment's activation while it still fills, else null
    };

    /** What repeat k (tap t) streams through over this sub-block. */
    static Stream streamFor (DelayEngine& e, const Tap& t, int k, const float* input, float* own, int m,
                             DelayEngine::ReadScratch& scratch);

    /** The same stream from sample `start` of the sub-block on. */
    static Stream advance (Stream s, int start)
    {
        s.delays += start;
        s.offset += s.offsetSlope * (double) start;
        s.levelFactor += start;
        s.rampAt += start;
        s.input += start;
        s.own += start;
        s.sum += start;
        if (s.shifted != nullptr)
            s.shifted += start;
        return s;
    }

    static QV_ALWAYS_INLINE double clampDelay (double d, double longest)
    {
        return d < 2.0 ? 2.0 : std::min (d, longest);
    }

    // A repeat runs over its sub-block in stages, each a loop of its own: the read points, the
    // writes and tap loads (in sample order, as a read may touch what the next write replaces),
    // the cubic, the filters, the output. The cubic and the output need no state from sample to
    // sample, and vectorise; only the filter loop is serial. Every value is computed with the
    // same operations as sample by sample.

    /** Read points of the direct read and, when pitched, of the earlier read for the shifter.
        Returns the longest delay read in the sub-block (the earlier read is never longer). */
    template <bool pitched>
    static double locate (const Stream& s, int n, int w0, DelayEngine::ReadScratch& r)
    {
        int* __restrict index = r.index.data();
        float* __restrict frac = r.frac.data();
        int* __restrict index2 = index + kSubBlock;
        float* __restrict frac2 = frac + kSubBlock;
        const double* __restrict delays = s.delays;
        double longestRead = 0.0;
        int k = 0;
#if QV_SSE2
        // Two samples at a time, with the scalar path's operations: the clamp as max then min
        // (the segment is longer than 6 samples), floor as truncation stepped down.
        const __m128d two = _mm_set1_pd (2.0), longest = _mm_set1_pd (s.longest), offset = _mm_set1_pd (s.offset);
        const __m128d offsetSlope = _mm_set1_pd (s.offsetSlope);
        __m128d along = _mm_set_pd (2.0, 1.0);  // samples since the start, counting the one read
        const __m128d latency = _mm_set1_pd (s.latency), length = _mm_set1_pd ((double) s.length);
        __m128d position = _mm_set_pd ((double) w0 + 1.0, (double) w0);
        const __m128d step = _mm_set1_pd (2.0);
        __m128d widest = _mm_setzero_pd();
        auto point = [] (__m128d wrapped, __m128d d, int* i, float* f)
        {
            const __m128d p = _mm_sub_pd (wrapped, d);
            __m128i t = _mm_cvttpd_epi32 (p);
            const __m128d above = _mm_cmpgt_pd (_mm_cvtepi32_pd (t), p);
            t = _mm_add_epi32 (t, _mm_shuffle_epi32 (_mm_castpd_si128 (above), _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (i), t);
            const __m128 fraction = _mm_cvtpd_ps (_mm_sub_pd (p, _mm_cvtepi32_pd (t)));
            std::memcpy (f, &fraction, 2 * sizeof (float));
        };
        for (; k + 2 <= n; k += 2)
        {
            const __m128d wrapped = _mm_sub_pd (position, _mm_and_pd (_mm_cmpge_pd (position, length), length));
            position = _mm_add_pd (position, step);
            __m128d d = _mm_add_pd (_mm_loadu_pd (delays + k), _mm_add_pd (offset, _mm_mul_pd (offsetSlope, along)));
            along = _mm_add_pd (along, step);
            d = _mm_min_pd (longest, _mm_max_pd (two, d));
            widest = _mm_max_pd (widest, d);
            point (wrapped, d, index + k, frac + k);
            if constexpr (pitched)
                point (wrapped, _mm_max_pd (_mm_sub_pd (d, latency), two), index2 + k, frac2 + k);
        }
        longestRead = std::max (_mm_cvtsd_f64 (widest), _mm_cvtsd_f64 (_mm_unpackhi_pd (widest, widest)));
#endif
        for (; k < n; ++k)
        {
            const int w = w0 + k < s.length ? w0 + k : w0 + k - s.length;
            const double d = clampDelay (delays[k] + (s.offset + s.offsetSlope * (double) (k + 1)), s.longest);
            longestRead = std::max (longestRead, d);
            const auto at = readPoint (w, d);
            index[k] = at.index;
            frac[k] = at.fraction;
            if constexpr (pitched)
            {
                const auto early = readPoint (w, std::max (2.0, d - s.latency));
                index2[k] = early.index;
                frac2[k] = early.fraction;
            }
        }
        return longestRead;
    }

    /** Silences what a segment still filling since its activation held before it: a sample
        written `age` writes ago (j unwrapped, at most one segment below w) is stale when
        age >= written. */
    static void silenceStale (int w, int i, int written, float& y0, float& y1, float& y2, float& y3)
    {
        const int oldest = w - i + 1;  // age of the sample at i - 1, the oldest of the four
        if (oldest - 3 >= written)
        {
            y0 = y1 = y2 = y3 = 0.0f;
            return;
        }
        y0 = oldest >= written ? 0.0f : y0;
        y1 = oldest - 1 >= written ? 0.0f : y1;
        y2 = oldest - 2 >= written ? 0.0f : y2;
    }

    /** writeAndLoad for a segment that is still filling since its activation. */
    template <bool pitched>
    static int writeAndLoadFilling (const Stream& s, int n, int w, DelayEngine::ReadScratch& r)
    {
        float* seg = s.seg;
        const int length = s.length;
        int written = *s.written;
        const int* index = r.index.data();
        for (int k = 0; k < n; ++k)
        {
            seg[w] = s.input[k];
            written = std::min (written + 1, length);
            readTaps (seg, length, index[k], r.y0[(size_t) k], r.y1[(size_t) k], r.y2[(size_t) k], r.y3[(size_t) k]);
            silenceStale (w, index[k], written, r.y0[(size_t) k], r.y1[(size_t) k], r.y2[(size_t) k], r.y3[(size_t) k]);
            if constexpr (pitched)
            {
                const size_t j = (size_t) (k + kSubBlock);
                readTaps (seg, length, index[j], r.y0[j], r.y1[j], r.y2[j], r.y3[j]);
                silenceStale (w, index[j], written, r.y0[j], r.y1[j], r.y2[j], r.y3[j]);
            }
            w = w + 1 == length ? 0 : w + 1;
        }
        *s.written = written;
        return w;
    }

    /** Writes and loads in sample order, for a segment whose reads all see written samples. */
    template <bool pitched>
    static int writeAndLoad (const Stream& s, int n, int w, DelayEngine::ReadScratch& r)
    {
        float* seg = s.seg;
        const int length = s.length;
        const float* input = s.input;
        const int* index = r.index.data();
        float* y0 = r.y0.data();
        float* y1 = r.y1.data();
        float* y2 = r.y2.data();
        float* y3 = r.y3.data();
        for (int k = 0; k < n; ++k)
        {
            seg[w] = input[k];
            readTaps (seg, length, index[k], y0[k], y1[k], y2[k], y3[k]);
            if constexpr (pitched)
            {
                const int j = k + kSubBlock;
                readTaps (seg, length, index[j], y0[j], y1[j], y2[j], y3[j]);
            }
            w = w + 1 == length ? 0 : w + 1;
        }
        return w;
    }

    /** interpolateFromSegment for the read points from `offset` on, into r.value. */
    static void interpolateFromSegment (const Stream& s, int offset, int n, DelayEngine::ReadScratch& r)
    {
        interpolateFromSegment (s.seg, s.length, r.index.data() + offset, r.frac.data() + offset, r.value.data() + offset, n);
    }

    /** The cubic at each read point, straight from the segment, for reads that only touch
        samples already written in this sub-block. */
    static void interpolateFromSegment (const float* seg, int length, const int* __restrict index,
                                        const float* __restrict frac, float* __restrict out, int n)
    {
        int k = 0;
#if QV_SSE2
        // Four read points at a time: each one's four samples are adjacent in the segment unless
        // the read wraps, so one unaligned load fetches them and a transpose lines them up.
        const unsigned inside = (unsigned) (length - 3);
        for (; k + 4 <= n; k += 4)
        {
            const int* i = index + k;
            if (((unsigned) (i[0] - 1) >= inside) | ((unsigned) (i[1] - 1) >= inside)
                | ((unsigned) (i[2] - 1) >= inside) | ((unsigned) (i[3] - 1) >= inside))
            {
                for (int j = k; j < k + 4; ++j)
                    out[j] = readAt (seg, length, index[j], frac[j]);
                continue;
            }
            __m128 y0 = _mm_loadu_ps (seg + i[0] - 1), y1 = _mm_loadu_ps (seg + i[1] - 1);
            __m128 y2 = _mm_loadu_ps (seg + i[2] - 1), y3 = _mm_loadu_ps (seg + i[3] - 1);
            _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
            _mm_storeu_ps (out + k, cubic4 (_mm_loadu_ps (frac + k), y0, y1, y2, y3));
        }
#endif
        for (; k < n; ++k)
            out[k] = readAt (seg, length, index[k], frac[k]);
    }

#if QV_SSE2
    /** The scalar cubic's operations, in its order, on four values at once. */
    static QV_ALWAYS_INLINE __m128 cubic4 (__m128 f, __m128 y0, __m128 y1, __m128 y2, __m128 y3)
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (y2, y0));
        const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (y0, _mm_mul_ps (_mm_set1_ps (2.5f), y1)),
                                                  _mm_mul_ps (_mm_set1_ps (2.0f), y2)),
                                      _mm_mul_ps (half, y3));
        const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (y3, y0)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y1, y2)));
        return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, f), c2), f), c1), f), y1);
    }
#endif

    /** The sub-block's input into the segment from w on; returns the next write position. */
    static int writeAll (const Stream& s, int n, int w)
    {
        const int first = std::min (n, s.length - w);
        std::copy_n (s.input, first, s.seg + w);
        std::copy_n (s.input + first, n - first, s.seg);
        return w + n < s.length ? w + n : w + n - s.length;
    }

    /** Writes the sub-block and loads every read's interpolated value into r.value. Reads see
        what was written up to their own sample; when no read can reach back to a sample older
        than the segment's fill, or forward (around the ring) to one this sub-block replaces
        later, all writes go first and the reads come straight from the segment. */
    template <bool pitched>
    static int load (const Stream& s, int n, int w, double longestRead, DelayEngine::ReadScratch& r)
    {
        // A read at delay d touches samples up to d + 2 writes old.
        const bool fresh = s.written == nullptr || (double) *s.written >= longestRead + 2.0;
        const bool clearOfLaterWrites = longestRead + (double) n + 3.0 < (double) s.length;
        if (fresh && s.written != nullptr)
            *s.written = std::min (*s.written + n, s.length);

        if (fresh && clearOfLaterWrites)
        {
            w = writeAll (s, n, w);
            interpolateFromSegment (s, 0, n, r);
            if constexpr (pitched)
                interpolateFromSegment (s, kSubBlock, n, r);
            return w;
        }
        w = fresh ? writeAndLoad<pitched> (s, n, w, r) : writeAndLoadFilling<pitched> (s, n, w, r);
        interpolate (0, n, r);
        if constexpr (pitched)
            interpolate (kSubBlock, n, r);
        return w;
    }

    static void interpolate (int offset, int n, DelayEngine::ReadScratch& r)
    {
        interpolate (r.frac.data() + offset, r.y0.data() + offset, r.y1.data() + offset, r.y2.data() + offset,
                     r.y3.data() + offset, r.value.data() + offset, n);
    }

    static void interpolate (const float* __restrict frac, const float* __restrict y0, const float* __restrict y1,
                             const float* __restrict y2, const float* __restrict y3, float* __restrict out, int n)
    {
        for (int k = 0; k < n; ++k)
            out[k] = cubic (frac[k], y0[k], y1[k], y2[k], y3[k]);
    }

    /** The interpolated values from `offset` on through the filter, into r.filtered. */
    template <class Filter>
    static void filter (Filter& f, int offset, int n, DelayEngine::ReadScratch& r)
    {
        f.process (r.value.data() + offset, r.filtered.data() + offset, r.coloured.data(), n);
    }

    // The repeat's output and its share of the sum at its ramped level (the arrays are distinct).
    static void emitDirect (const float* __restrict y, const float* __restrict levelFactor, const float* __restrict rampAt,
                            float from, float change, float* __restrict own, float* __restrict sum, int n)
    {
        for (int k = 0; k < n; ++k)
        {
            own[k] = y[k] * levelFactor[k];
            const float g = from + change * rampAt[k];
            sum[k] += g * own[k];
        }
    }

    static void emitPitched (const float* __restrict y, const float* __restrict z, const float* __restrict levelFactor,
                             const float* __restrict rampAt, float from, float change, float* __restrict own,
                             float* __restrict shifted, int n)
    {
        for (int k = 0; k < n; ++k)
        {
            own[k] = y[k] * levelFactor[k];
            const float g = from + change * rampAt[k];
            shifted[k] += z[k] * g * levelFactor[k];
        }
    }

    template <class Filter>
    static int streamDirect (const Stream& stream, Filter& direct)
    {
        const Stream s = stream;
        auto& r = *s.scratch;
        int w = s.w;
        for (int start = 0; start < s.count; start += s.length)  // one pass unless a segment is shorter
        {
            const int n = std::min (s.count - start, s.length);
            const Stream part = advance (s, start);
            w = load<false> (part, n, w, locate<false> (part, n, w, r), r);
            filter (direct, 0, n, r);

            emitDirect (r.filtered.data(), part.levelFactor, part.rampAt, s.from, s.change, part.own, part.sum, n);
        }
        return w;
    }

    // Heard only through its shifter, read earlier by the shifter's latency so that it lands on
    // time; the chain still carries the untransposed signal.
    template <class Filter>
    static int streamPitched (const Stream& stream, Filter& direct, Filter& pitched)
    {
        const Stream s = stream;
        auto& r = *s.scratch;
        int w = s.w;
        for (int start = 0; start < s.count; start += s.length)
        {
            const int n = std::min (s.count - start, s.length);
            const Stream part = advance (s, start);
            w = load<true> (part, n, w, locate<true> (part, n, w, r), r);
            filter (direct, 0, n, r);
            filter (pitched, kSubBlock, n, r);

            emitPitched (r.filtered.data(), r.filtered.data() + kSubBlock, part.levelFactor, part.rampAt, s.from, s.change,
                         part.own, part.shifted, n);
        }
        return w;
    }

    using States = std::array<TapState*, 4>;
    using Runner = int (*) (const DelayEngine&, const Stream&, const States&);

    template <class Main, class Colour, Rule rule>
    static int run (const DelayEngine& e, const Stream& s, const States& states)
    {
        using Filter = Blend<Main, Colour, rule>;
        Filter direct (e, *states[0], *states[1]);
        int w;
        if (s.shifted == nullptr)
        {
            w = streamDirect (s, direct);
        }
        else
        {
            Filter pitched (e, *states[2], *states[3]);
            w = streamPitched (s, direct, pitched);
            pitched.store (*states[2], *states[3]);
        }
        direct.store (*states[0], *states[1]);
        return w;
    }

    template <Rule rule, class Main>
    static Runner withColourPass (const Machine& colourMachine, bool first)
    {
        if constexpr (rule == Rule::machineOnly || rule == Rule::towardsDry)
            return &run<Main, BypassPass, rule>;
        else if (! colourMachine.coloured)
            return &run<Main, BypassPass, rule>;
        else if (first)
            return &run<Main, FirstRepeatPass, rule>;
        else
            return &run<Main, LaterRepeatPass, rule>;
    }

    template <Rule rule>
    static Runner withMainPass (const DelayEngine& e, bool first)
    {
        if (! e.blend.machine.coloured)
            return withColourPass<rule, BypassPass> (e.blend.colourMachine, first);
        if (first)
            return withColourPass<rule, FirstRepeatPass> (e.blend.colourMachine, first);
        return withColourPass<rule, LaterRepeatPass> (e.blend.colourMachine, first);
    }

    /** The loop for a repeat of this index under the block's mode and colour. */
    static Runner choose (const DelayEngine& e, int index)
    {
        const bool first = index <= 0;
        if (e.blend.colour <= 0.0f)
            return withMainPass<Rule::machineOnly> (e, first);
        if (e.blend.mode == Mode::Tape)
            return withMainPass<Rule::towardsDry> (e, first);
        if (e.blend.mode == Mode::Digital)
            return withMainPass<Rule::towardsColour> (e, first);
        return withMainPass<Rule::towardsMix> (e, first);
    }

    // Two repeats that do not feed each other, filtered side by side in the two low lanes of
    // one register: the same operations per lane as the scalar passes, so the same results, at
    // half the instructions, and the two filter recurrences overlap instead of queueing.
#if QV_SSE2
    static QV_ALWAYS_INLINE __m128 lanes (float a, float b) { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
    static QV_ALWAYS_INLINE float laneB (__m128 v) { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    struct SectionLanes
    {
        __m128 b0, b1, b2, a1, a2;
        explicit SectionLanes (const DelayEngine::Section& c)
            : b0 (_mm_set1_ps (c.b0)), b1 (_mm_set1_ps (c.b1)), b2 (_mm_set1_ps (c.b2)), a1 (_mm_set1_ps (c.a1)), a2 (_mm_set1_ps (c.a2))
        {
        }
        SectionLanes() = default;
    };

    struct FirstOrderLanes
    {
        __m128 b0, b1, a1;
        explicit FirstOrderLanes (const DelayEngine::FirstOrder& c)
            : b0 (_mm_set1_ps (c.b0)), b1 (_mm_set1_ps (c.b1)), a1 (_mm_set1_ps (c.a1))
        {
        }
    };

    /** Filter memory pair i of two repeats, one per lane. */
    static __m128 memoryLanes (const TapState& a, const TapState& b, size_t i, size_t half)
    {
        return lanes (a.pairs[i][half], b.pairs[i][half]);
    }

    static void storeMemory (__m128 v, TapState& a, TapState& b, size_t i, size_t half)
    {
        a.pairs[i][half] = _mm_cvtss_f32 (v);
        b.pairs[i][half] = laneB (v);
    }

    /** FirstRepeatPass for two repeats (a machine with all eight sections). */
    static void firstRepeatPair (const Machine& m, TapState& sa, TapState& sb, const float* xa, const float* xb,
                                 float* __restrict outA, float* __restrict outB, int n)
    {
        saturate (m.drive, m.outputGain, xa, outA, n);
        saturate (m.drive, m.outputGain, xb, outB, n);

        constexpr size_t count = 8;
        SectionLanes c[count];
        __m128 z0[count], z1[count];
        for (size_t i = 0; i < count; ++i)
        {
            c[i] = SectionLanes (m.sections[i]);
            z0[i] = memoryLanes (sa, sb, i, 0);
            z1[i] = memoryLanes (sa, sb, i, 1);
        }
        for (int k = 0; k < n; ++k)
        {
            __m128 u = lanes (outA[k], outB[k]);
            for (size_t i = 0; i < count; ++i)
            {
                const __m128 y = _mm_add_ps (_mm_mul_ps (c[i].b0, u), z0[i]);
                z0[i] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c[i].b1, u), _mm_mul_ps (c[i].a1, y)), z1[i]);
                z1[i] = _mm_sub_ps (_mm_mul_ps (c[i].b2, u), _mm_mul_ps (c[i].a2, y));
                u = y;
            }
            outA[k] = _mm_cvtss_f32 (u);
            outB[k] = laneB (u);
        }
        for (size_t i = 0; i < count; ++i)
        {
            storeMemory (z0[i], sa, sb, i, 0);
            storeMemory (z1[i], sa, sb, i, 1);
        }
    }

    static QV_ALWAYS_INLINE __m128 firstOrder (const FirstOrderLanes& c, __m128 u, __m128& x1, __m128& y1)
    {
        const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (c.b0, u), _mm_mul_ps (c.b1, x1)), _mm_mul_ps (c.a1, y1));
        x1 = u;
        y1 = y;
        return y;
    }

    /** LaterRepeatPass for two repeats. */
    static void laterRepeatPair (const Machine& m, TapState& sa, TapState& sb, const float* xa, const float* xb,
                                 float* __restrict outA, float* __restrict outB, int n)
    {
        constexpr auto cutPair = (size_t) DelayEngine::kLowCutPair, shelfPair = (size_t) DelayEngine::kHighShelfPair;
        const FirstOrderLanes cut (m.lowCut), shelf (m.highShelf);
        __m128 cutX = memoryLanes (sa, sb, cutPair, 0), cutY = memoryLanes (sa, sb, cutPair, 1);
        __m128 shelfX = memoryLanes (sa, sb, shelfPair, 0), shelfY = memoryLanes (sa, sb, shelfPair, 1);
        for (int k = 0; k < n; ++k)
        {
            const __m128 y = firstOrder (shelf, firstOrder (cut, lanes (xa[k], xb[k]), cutX, cutY), shelfX, shelfY);
            outA[k] = _mm_cvtss_f32 (y);
            outB[k] = laneB (y);
        }
        storeMemory (cutX, sa, sb, cutPair, 0);
        storeMemory (cutY, sa, sb, cutPair, 1);
        storeMemory (shelfX, sa, sb, shelfPair, 0);
        storeMemory (shelfY, sa, sb, shelfPair, 1);
    }

    /** Whether two repeats of the block can run as a pair (see runPair). */
    static bool pairable (const DelayEngine& e, const Tap& a, const Tap& b, int m)
    {
        const bool filtered = e.blend.machine.coloured && e.blend.machine.numSections == (int) e.blend.machine.sections.size();
        const bool blendAfter = e.blend.colour <= 0.0f || e.blend.mode == Mode::Tape;  // needs no colour machine
        return filtered && blendAfter && a.semitones == 0 && b.semitones == 0 && (a.index <= 0) == (b.index <= 0)
               && m <= e.lines.length (a.segment) && m <= e.lines.length (b.segment);
    }

    /** Two direct repeats of the current machine, with colour 0 or Tape's blend; streams a and b
        use separate scratch. Returns their next write positions. */
    static std::pair<int, int> runPair (const DelayEngine& e, const Stream& a, const Stream& b, bool first,
                                        TapState& stateA, TapState& stateB)
    {
        auto& ra = *a.scratch;
        auto& rb = *b.scratch;
        const int n = a.count;
        const int wa = load<false> (a, n, a.w, locate<false> (a, n, a.w, ra), ra);
        const int wb = load<false> (b, n, b.w, locate<false> (b, n, b.w, rb), rb);
        float* outA = ra.filtered.data();
        float* outB = rb.filtered.data();
        if (first)
            firstRepeatPair (e.blend.machine, stateA, stateB, ra.value.data(), rb.value.data(), outA, outB, n);
        else
            laterRepeatPair (e.blend.machine, stateA, stateB, ra.value.data(), rb.value.data(), outA, outB, n);
        if (e.blend.colour > 0.0f)
        {
            towardsDry (e.blend.colour, ra.value.data(), outA, n);
            towardsDry (e.blend.colour, rb.value.data(), outB, n);
        }
        emitDirect (outA, a.levelFactor, a.rampAt, a.from, a.change, a.own, a.sum, n);
        emitDirect (outB, b.levelFactor, b.rampAt, b.from, b.change, b.own, b.sum, n);
        return { wa, wb };
    }
#endif
};

TapKernels::Stream TapKernels::streamFor (DelayEngine& e, const Tap& t, int k, const float* input, float* own, int m,
                                          DelayEngine::ReadScratch& scratch)
{
    const int length = e.lines.length (t.segment);
    Stream s {};
    s.seg = e.lines.segment (t.line, t.segment);
    s.length = length;
    s.w = e.lines.writePos (t.line, t.segment);
    s.delays = e.lineDelay[(size_t) t.line].data();
    s.levelFactor = e.levelFactor.data();
    s.rampAt = e.rampAt.data();
    s.offset = e.readOffset[(size_t) k];
    s.offsetSlope = e.readOffsetSlope[(size_t) k];
    s.longest = (double) (length - 4);
    s.latency = (double) e.shifterLatency;
    s.from = e.tapGain[(size_t) t.line][(size_t) t.segment];
    s.change = t.level - s.from;
    s.input = input;
    s.own = own;
    s.sum = e.acc[(size_t) t.side].data();
    s.count = m;
    s.scratch = &scratch;
    int& written = e.lines.written (t.line, t.segment);
    s.written = written < length ? &written : nullptr;
    return s;
}

void DelayEngine::runTap (const Tap& t, int k, const float* input, float* own, int m)
{
    auto s = TapKernels::streamFor (*this, t, k, input, own, m, readScratch);
    const TapKernels::States states { &stateOf (0, t), &stateOf (1, t), &stateOf (2, t), &stateOf (3, t) };
    if (t.semitones != 0)
    {
        const int shifter = t.semitones - kMinSemitones;
        s.shifted = shifterIn.data() + (size_t) ((shifter * 2 + t.side) * kSubBlock);
        shiftersUsed |= uint64_t { 1 } << shifter;
    }
    lines.writePos (t.line, t.segment) = TapKernels::choose (*this, t.index) (*this, s, states);
}

void DelayEngine::runTapPair (const Tap& a, int ka, const float* inputA, const Tap& b, int kb, const float* inputB, int m)
{
#if QV_SSE2
    const auto sa = TapKernels::streamFor (*this, a, ka, inputA, tapOut.data() + (size_t) ka * kSubBlock, m, readScratch);
    const auto sb = TapKernels::streamFor (*this, b, kb, inputB, tapOut.data() + (size_t) kb * kSubBlock, m, pairScratch);
    const auto next = TapKernels::runPair (*this, sa, sb, a.index <= 0, stateOf (0, a), stateOf (0, b));
    lines.writePos (a.line, a.segment) = next.first;
    lines.writePos (b.line, b.segment) = next.second;
#else
    runTap (a, ka, inputA, tapOut.data() + (size_t) ka * kSubBlock, m);
    runTap (b, kb, inputB, tapOut.data() + (size_t) kb * kSubBlock, m);
#endif
}

int DelayEngine::countPairs (const Plan& plan, int count, int channels, bool pingPong, int m, int& firstRight) const
{
    // Two trains that never meet: the left one first in the plan, then the right one.
    firstRight = count;
    if (channels != 2 || pingPong || ! pairing)
        return 0;
    int left = 0;
    while (left < count && plan.taps[(size_t) left].chain == 0)
        ++left;
    firstRight = left;
#if QV_SSE2
    int pairs = 0;
    for (; pairs < left && left + pairs < count; ++pairs)
    {
        const auto& a = plan.taps[(size_t) pairs];
        const auto& b = plan.taps[(size_t) (left + pairs)];
        const bool trainsApart = a.prev == pairs - 1 && b.prev == (pairs == 0 ? -1 : left + pairs - 1) && b.chain == 1
                                 && a.line == 0 && b.line == 1 && a.side == 0 && b.side == 1;
        if (! trainsApart || ! TapKernels::pairable (*this, a, b, m))
            break;
    }
    return pairs;
#else
    (void) plan;
    (void) m;
    return 0;
#endif
}

void DelayEngine::process (const float* const* in, float* const* out, int numChannelsIn, int numSamples,
                           Mode newMode, double leftMs, double rightMs, const Plan& plan, float color)
{
    const int channels = std::min (numChannels, numChannelsIn);
    const std::array<double, 2> target { std::max (2.0, leftMs * sampleRate / 1000.0),
                                         std::max (2.0, rightMs * sampleRate / 1000.0) };
    const int count = std::clamp (plan.count, 0, kMaxTaps);
    numSubBlocks = 0;
    shiftersRun = 0;
    if (channels <= 0)
        return;

    const double samplesPerMs = sampleRate / 1000.0;
    planWholeSampleReads (plan, count, target, samplesPerMs);

    if (firstBlock)
    {
        currentDelay = target;
        for (int k = 0; k < count; ++k)
        {
            const auto& t = plan.taps[(size_t) k];
            tapGain[(size_t) t.line][(size_t) t.segment] = t.level;
        }
        firstBlock = false;
    }

    const bool pp = channels == 2 && plan.pingPong;

    // Segments that join the plan start silent, and all of them do when the routing flips.
    DelayLines::Flags newActive {};
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        if (t.line >= channels)
            continue;
        newActive[(size_t) t.line][(size_t) t.segment] = true;
        if (! lines.isActive (t.line, t.segment) || pp != lastPingPong)
        {
            lines.clearSegment (t.line, t.segment);
            for (int table = 0; table < (int) tapStates.size(); ++table)
                stateOf (table, t) = TapState {};
            // A silent segment has nothing to glide: it reads whole samples from the start.
            readCarry[(size_t) t.line][(size_t) t.segment] = wholeOffset[(size_t) k] - nominalOffset[(size_t) k];
        }
    }
    lines.setActive (newActive);
    lastPingPong = pp;

    selectMachine (newMode, color);

    const double glide = glideStep;
    const int total = numSamples;

    // Sub-blocks run repeat by repeat rather than sample by sample: each repeat then streams
    // through its own segment, which keeps a hundred repeats from thrashing the cache. Every
    // repeat depends only on earlier ones, and the sums keep plan order, so the result is the
    // same as stepping all repeats once per sample.
    // Repeat i of the right train runs with repeat i of the left one for the first `pairs`.
    int firstRight = count;
    const int pairs = countPairs (plan, count, channels, pp, std::min (kSubBlock, total), firstRight);

    for (int s0 = 0; s0 < total; s0 += kSubBlock)
    {
        const int m = std::min (kSubBlock, total - s0);
        if (numSubBlocks < kMaxSubBlocksLogged)
            subBlockSizes[(size_t) numSubBlocks] = m;
        ++numSubBlocks;
        shiftersUsed = 0;

        modulate (extraDelay.data(), levelFactor.data(), m);
        for (int i = 0; i < m; ++i)
        {
            const int n = s0 + i;
            for (size_t l = 0; l < 2; ++l)
            {
                currentDelay[l] += (target[l] - currentDelay[l]) * glide;
                // What every repeat of the line reads before its own offset: the glided time and the tape's wow.
                lineDelay[l][(size_t) i] = currentDelay[l] + extraDelay[(size_t) i];
            }
            monoIn[(size_t) i] = channels == 2 ? (in[0][n] + in[1][n]) * 0.5f : in[0][n];
            rampAt[(size_t) i] = (float) (n + 1) / (float) total;
            acc[0][(size_t) i] = 0.0f;
            acc[1][(size_t) i] = 0.0f;
        }
        // The one-pole glide only approaches its target; once it is this close, it is there, and
        // steady delays read whole samples again.
        for (size_t l = 0; l < 2; ++l)
            if (std::abs (target[l] - currentDelay[l]) < kGlideSnapSamples)
                currentDelay[l] = target[l];
        advanceReadOffsets (plan, count, m);

        auto inputOf = [&] (const Tap& t)
        {
            return t.prev >= 0 ? tapOut.data() + (size_t) t.prev * kSubBlock : (pp ? monoIn.data() : in[t.input] + s0);
        };
        for (int k = 0; k < count; ++k)
        {
            if (k >= firstRight && k < firstRight + pairs)
                continue;  // already run with its partner
            const auto& t = plan.taps[(size_t) k];
            float* own = tapOut.data() + (size_t) k * kSubBlock;
            if (t.side >= channels || t.line >= channels)
            {
                std::fill_n (own, m, 0.0f);  // a repeat fed by a skipped one hears silence
                continue;
            }
            if (k < pairs)
            {
                const auto& partner = plan.taps[(size_t) (firstRight + k)];
                runTapPair (t, k, inputOf (t), partner, firstRight + k, inputOf (partner), m);
                continue;
            }
            runTap (t, k, inputOf (t), own, m);
        }

        for (int c = 0; c < channels; ++c)
            std::copy_n (acc[(size_t) c].data(), m, out[c] + s0);

        runShifters (out, channels, s0, m);
    }

    for (int c = 0; c < channels; ++c)
    {
        for (int n = 0; n < total; ++n)
        {
            const float v = out[c][n];
            const float a = std::abs (v);
            if (a > kSoftLimitKnee)
                out[c][n] = std::copysign (kSoftLimitKnee + kSoftLimitRange * std::tanh ((a - kSoftLimitKnee) / kSoftLimitRange), v);
        }
    }

    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        tapGain[(size_t) t.line][(size_t) t.segment] = t.level;
    }
}

void DelayEngine::planWholeSampleReads (const Plan& plan, int count, const std::array<double, 2>& target, double samplesPerMs)
{
    // Each segment adds its line's delay plus its spread offset. Reading every segment at that
    // fraction would interpolate a repeat once per segment of its chain, and the cubic's treble
    // loss would compound along it. Instead each repeat's whole delay from the input is rounded
    // to a sample, and its segment reads the difference to the rounded delay of the repeat
    // feeding it: whole samples, with every repeat within half a sample of its nominal time.
    // Where the delays are whole already, the offset is the nominal one, operation for operation.
    std::array<double, kMaxTaps> nominalAlong {}, wholeAlong {};
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        const bool fed = t.prev >= 0 && t.prev < k;
        const double line = target[(size_t) t.line];
        nominalOffset[(size_t) k] = t.offsetStepMs * samplesPerMs;
        nominalAlong[(size_t) k] = (fed ? nominalAlong[(size_t) t.prev] : 0.0) + line + nominalOffset[(size_t) k];
        wholeAlong[(size_t) k] = std::round (nominalAlong[(size_t) k]);
        wholeOffset[(size_t) k] = wholeSampleReads ? (wholeAlong[(size_t) k] - (fed ? wholeAlong[(size_t) t.prev] : 0.0)) - line
                                                   : nominalOffset[(size_t) k];
    }
}

void DelayEngine::advanceReadOffsets (const Plan& plan, int count, int m)
{
    // A new rounding (after a change of time or spread) is glided in at one sample per glide
    // time, so that no read jumps; a settled segment reads its whole-sample offset exactly.
    const double reach = (double) m / (kGlideSeconds * sampleRate);
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        double& carry = readCarry[(size_t) t.line][(size_t) t.segment];
        const double goal = wholeOffset[(size_t) k] - nominalOffset[(size_t) k];
        if (carry == goal)
        {
            readOffset[(size_t) k] = wholeOffset[(size_t) k];
            readOffsetSlope[(size_t) k] = 0.0;
            continue;
        }
        const double next = std::abs (goal - carry) <= reach ? goal : carry + std::copysign (reach, goal - carry);
        readOffset[(size_t) k] = nominalOffset[(size_t) k] + carry;
        readOffsetSlope[(size_t) k] = (next - carry) / (double) m;
        carry = next;
    }
}

size_t DelayEngine::memoryBytes() const
{
    size_t bytes = lines.memoryBytes();
    bytes += (shifterIn.capacity() + shifterOut.capacity()) * sizeof (float);
    bytes += sizeof (tapStates);
    for (const auto& s : shifters)
        bytes += s.memoryBytes();
    return bytes;
}
} // namespace qv
