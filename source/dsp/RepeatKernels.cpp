#include "RepeatKernels.h"

#include "DelayLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv
{
namespace
{
// The repeat loop, specialised per machine path. Each pass holds its coefficients and filter
// memory in locals: the audio pointers the loop stores through could alias the engine's float
// members, which would otherwise be reloaded every sample, and the mode and colour branches move
// out of the loop. The arithmetic is that of runMachine and MachineBlend::process, operation for
// operation.
struct Kernels
{
    using Stream = RepeatStream;
    using States = RepeatKernels::States;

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
        std::array<Section, 8> sections;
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
        FirstOrder lowCut, highShelf;
        std::array<float, 2> lowCutMemory, highShelfMemory;

        LaterRepeatPass (const Machine& m, const TapState& s)
            : lowCut (m.lowCut), highShelf (m.highShelf),
              lowCutMemory (s.pairs[kLowCutPair]), highShelfMemory (s.pairs[kHighShelfPair])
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
            s.pairs[kLowCutPair] = lowCutMemory;
            s.pairs[kHighShelfPair] = highShelfMemory;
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

        Blend (const MachineBlend& blend, const TapState& a, const TapState& b)
            : main (blend.machine, a), colourPass (blend.colourMachine, b), colour (blend.colour)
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
    static double locate (const Stream& s, int n, int w0, RepeatScratch& r)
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
    static int writeAndLoadFilling (const Stream& s, int n, int w, RepeatScratch& r)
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
    static int writeAndLoad (const Stream& s, int n, int w, RepeatScratch& r)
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
    static void interpolateFromSegment (const Stream& s, int offset, int n, RepeatScratch& r)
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
            if (outsideSegment (i, inside))
            {
                interpolateGroupNearWrap (seg, length, i, frac + k, out + k);
                continue;
            }
            interpolateGroup (seg, i, frac + k, out + k);
        }
#endif
        for (; k < n; ++k)
            out[k] = readAt (seg, length, index[k], frac[k]);
    }

#if QV_SSE2
    static QV_ALWAYS_INLINE bool outsideSegment (const int* i, unsigned inside)
    {
        return ((unsigned) (i[0] - 1) >= inside) | ((unsigned) (i[1] - 1) >= inside) | ((unsigned) (i[2] - 1) >= inside)
               | ((unsigned) (i[3] - 1) >= inside);
    }

    /** Four read points whose samples each lie adjacent inside the segment. */
    static QV_ALWAYS_INLINE void interpolateGroup (const float* seg, const int* i, const float* frac, float* out)
    {
        __m128 y0 = _mm_loadu_ps (seg + i[0] - 1), y1 = _mm_loadu_ps (seg + i[1] - 1);
        __m128 y2 = _mm_loadu_ps (seg + i[2] - 1), y3 = _mm_loadu_ps (seg + i[3] - 1);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
        _mm_storeu_ps (out, cubic4 (_mm_loadu_ps (frac), y0, y1, y2, y3));
    }

    /** Four read points of which some reach past an end of the segment. A read whose four
        samples all lie before the segment's start (the write head has just wrapped) takes them
        one segment on, where they are adjacent: what the wrap would fetch. A function of its own
        so that the common group's loop stays as tight as it is without that test. */
    static void interpolateGroupNearWrap (const float* seg, int length, const int* index, const float* frac, float* out)
    {
        int i[4];
        for (int j = 0; j < 4; ++j)
            i[j] = index[j] < -2 ? index[j] + length : index[j];
        if (! outsideSegment (i, (unsigned) (length - 3)))
        {
            interpolateGroup (seg, i, frac, out);
            return;
        }
        for (int j = 0; j < 4; ++j)
            out[j] = readAt (seg, length, index[j], frac[j]);
    }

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
    static int load (const Stream& s, int n, int w, double longestRead, RepeatScratch& r)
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

    static void interpolate (int offset, int n, RepeatScratch& r)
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
    static void filter (Filter& f, int offset, int n, RepeatScratch& r)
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

    using Runner = int (*) (const MachineBlend&, const Stream&, const States&);

    template <class Main, class Colour, Rule rule>
    static int run (const MachineBlend& blend, const Stream& s, const States& states)
    {
        using Filter = Blend<Main, Colour, rule>;
        Filter direct (blend, *states[0], *states[1]);
        int w;
        if (s.shifted == nullptr)
        {
            w = streamDirect (s, direct);
        }
        else
        {
            Filter pitched (blend, *states[2], *states[3]);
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
    static Runner withMainPass (const MachineBlend& blend, bool first)
    {
        if (! blend.machine.coloured)
            return withColourPass<rule, BypassPass> (blend.colourMachine, first);
        if (first)
            return withColourPass<rule, FirstRepeatPass> (blend.colourMachine, first);
        return withColourPass<rule, LaterRepeatPass> (blend.colourMachine, first);
    }

    /** The loop for a repeat of this index under the block's mode and colour. */
    static Runner choose (const MachineBlend& blend, int index)
    {
        const bool first = index <= 0;
        if (blend.colour <= 0.0f)
            return withMainPass<Rule::machineOnly> (blend, first);
        if (blend.mode == Mode::Tape)
            return withMainPass<Rule::towardsDry> (blend, first);
        if (blend.mode == Mode::Digital)
            return withMainPass<Rule::towardsColour> (blend, first);
        return withMainPass<Rule::towardsMix> (blend, first);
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
        explicit SectionLanes (const Section& c)
            : b0 (_mm_set1_ps (c.b0)), b1 (_mm_set1_ps (c.b1)), b2 (_mm_set1_ps (c.b2)), a1 (_mm_set1_ps (c.a1)), a2 (_mm_set1_ps (c.a2))
        {
        }
        SectionLanes() = default;
    };

    struct FirstOrderLanes
    {
        __m128 b0, b1, a1;
        explicit FirstOrderLanes (const FirstOrder& c)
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
        constexpr auto cutPair = (size_t) kLowCutPair, shelfPair = (size_t) kHighShelfPair;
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
    static bool pairable (const MachineBlend& blend, const Tap& a, int lengthA, const Tap& b, int lengthB, int m)
    {
        const bool filtered = blend.machine.coloured && blend.machine.numSections == (int) blend.machine.sections.size();
        const bool blendAfter = blend.colour <= 0.0f || blend.mode == Mode::Tape;  // needs no colour machine
        return filtered && blendAfter && a.semitones == 0 && b.semitones == 0 && (a.index <= 0) == (b.index <= 0)
               && m <= lengthA && m <= lengthB;
    }

    /** Two direct repeats of the current machine, with colour 0 or Tape's blend; streams a and b
        use separate scratch. Returns their next write positions. */
    static std::pair<int, int> runPair (const MachineBlend& blend, const Stream& a, const Stream& b, bool first,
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
            firstRepeatPair (blend.machine, stateA, stateB, ra.value.data(), rb.value.data(), outA, outB, n);
        else
            laterRepeatPair (blend.machine, stateA, stateB, ra.value.data(), rb.value.data(), outA, outB, n);
        if (blend.colour > 0.0f)
        {
            towardsDry (blend.colour, ra.value.data(), outA, n);
            towardsDry (blend.colour, rb.value.data(), outB, n);
        }
        emitDirect (outA, a.levelFactor, a.rampAt, a.from, a.change, a.own, a.sum, n);
        emitDirect (outB, b.levelFactor, b.rampAt, b.from, b.change, b.own, b.sum, n);
        return { wa, wb };
    }
#endif
};
} // namespace

int RepeatKernels::run (const MachineBlend& blend, const RepeatStream& s, const States& states, int index)
{
    return Kernels::choose (blend, index) (blend, s, states);
}

#if QV_SSE2
bool RepeatKernels::pairable (const MachineBlend& blend, const Tap& a, int lengthA, const Tap& b, int lengthB, int m)
{
    return Kernels::pairable (blend, a, lengthA, b, lengthB, m);
}

std::pair<int, int> RepeatKernels::runPair (const MachineBlend& blend, const RepeatStream& a, const RepeatStream& b,
                                            bool first, TapState& stateA, TapState& stateB)
{
    return Kernels::runPair (blend, a, b, first, stateA, stateB);
}
#endif
} // namespace qv
