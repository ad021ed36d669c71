#pragma once

#include "Constants.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv
{
/** Band type indices, in the order of the `Type` choice. */
enum EqType : int
{
    kEqBell = 0,
    kEqLowShelf = 1,
    kEqHighShelf = 2,
    kEqLowCut = 3,
    kEqHighCut = 4,
    kEqNotch = 5,
    kEqBandPass = 6,
    kEqTiltShelf = 7,
};

inline constexpr int kEqTypeCount = 8;
inline constexpr int kEqBandCount = 6;
inline constexpr int kEqMaxSections = 4;
inline constexpr int kEqMaxChannels = 2;

/** Cut slopes in dB per octave, indexed by `EqBand::slope`. */
inline constexpr std::array<int, 4> kEqSlopes { 6, 12, 24, 48 };

inline constexpr double kEqMinFreq = 10.0;
inline constexpr double kEqMaxFreqRatio = 0.49;  // of the sample rate: bilinear designs break down near Nyquist
inline constexpr double kEqMinQ = 0.025;
inline constexpr double kEqMaxQ = 40.0;
inline constexpr double kEqMinFreqW = 62.83185307179586;  // 2π × kEqMinFreq, written out so the clamp is exact

inline constexpr int kEqChunk = 32;               // samples between coefficient updates
inline constexpr double kEqGlideSeconds = 0.03;   // time constant of the band glide
inline constexpr float kEqGlideMinFreq = 1.0f;    // keeps the log-domain glide finite
inline constexpr float kEqGlideMinQ = 0.01f;

inline constexpr double kButterworthQ = 0.70710678;
// Butterworth section Qs of the steeper cuts; only the last, most resonant one follows the user's Q.
inline constexpr std::array<double, 2> kEq24Qs { 0.5412, 1.3066 };
inline constexpr std::array<double, 4> kEq48Qs { 0.5098, 0.6013, 0.9, 2.5629 };

/** One band's settings. */
struct EqBand
{
    bool on = false;
    int type = kEqBell;
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 0.7071f;
    int slope = 1;
};

/** A normalised second-order section: y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2. */
struct Sos
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

namespace eqdetail
{
    inline Sos normalised (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    inline Sos bell (double A, double alpha, double cosw)
    {
        return normalised (1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A,
                           1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A);
    }

    inline Sos lowShelf (double A, double alpha, double cosw)
    {
        const double s = 2.0 * std::sqrt (A) * alpha;
        return normalised (A * ((A + 1.0) - (A - 1.0) * cosw + s),
                           2.0 * A * ((A - 1.0) - (A + 1.0) * cosw),
                           A * ((A + 1.0) - (A - 1.0) * cosw - s),
                           (A + 1.0) + (A - 1.0) * cosw + s,
                           -2.0 * ((A - 1.0) + (A + 1.0) * cosw),
                           (A + 1.0) + (A - 1.0) * cosw - s);
    }

    inline Sos highShelf (double A, double alpha, double cosw)
    {
        const double s = 2.0 * std::sqrt (A) * alpha;
        return normalised (A * ((A + 1.0) + (A - 1.0) * cosw + s),
                           -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw),
                           A * ((A + 1.0) + (A - 1.0) * cosw - s),
                           (A + 1.0) - (A - 1.0) * cosw + s,
                           2.0 * ((A - 1.0) - (A + 1.0) * cosw),
                           (A + 1.0) - (A - 1.0) * cosw - s);
    }

    /** Second-order high-pass (lowCut) or low-pass section with the given alpha. */
    inline Sos cutSection (bool lowCut, double alpha, double cosw)
    {
        const double a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        if (lowCut)
            return normalised ((1.0 + cosw) * 0.5, -(1.0 + cosw), (1.0 + cosw) * 0.5, a0, a1, a2);
        return normalised ((1.0 - cosw) * 0.5, 1.0 - cosw, (1.0 - cosw) * 0.5, a0, a1, a2);
    }

    inline Sos firstOrderCut (bool lowCut, double w0)
    {
        const double K = std::tan (w0 * 0.5);
        Sos s;
        s.b0 = lowCut ? 1.0 / (1.0 + K) : K / (1.0 + K);
        s.b1 = lowCut ? -1.0 / (1.0 + K) : K / (1.0 + K);
        s.a1 = (K - 1.0) / (K + 1.0);
        return s;
    }

    inline int cutSections (bool lowCut, int slope, double w0, double sinw, double cosw, double Q,
                            std::array<Sos, kEqMaxSections>& out)
    {
        const double qr = Q / kButterworthQ;
        switch (std::clamp (slope, 0, 3))
        {
            case 0:
                out[0] = firstOrderCut (lowCut, w0);
                return 1;
            case 1:
                out[0] = cutSection (lowCut, sinw / (2.0 * Q), cosw);
                return 1;
            case 2:
                out[0] = cutSection (lowCut, sinw / (2.0 * kEq24Qs[0]), cosw);
                out[1] = cutSection (lowCut, sinw / (2.0 * kEq24Qs[1] * qr), cosw);
                return 2;
            default:
                for (int k = 0; k < 3; ++k)
                    out[(size_t) k] = cutSection (lowCut, sinw / (2.0 * kEq48Qs[(size_t) k]), cosw);
                out[3] = cutSection (lowCut, sinw / (2.0 * kEq48Qs[3] * qr), cosw);
                return 4;
        }
    }
} // namespace eqdetail

/** Designs one band; writes its sections into the first n entries of `out` and returns n.
    Entries past n are left as they are. `band.on` is not looked at. Pure; any thread. */
inline int eqSections (const EqBand& band, double sampleRate, std::array<Sos, kEqMaxSections>& out)
{
    if (band.type < 0 || band.type >= kEqTypeCount)
        return 0;

    const double w0 = band.freq < kEqMinFreq ? kEqMinFreqW / sampleRate
                                             : kTwoPi * std::min ((double) band.freq, kEqMaxFreqRatio * sampleRate) / sampleRate;
    const double Q = std::clamp ((double) band.q, kEqMinQ, kEqMaxQ);
    const double sinw = std::sin (w0), cosw = std::cos (w0);
    const double alpha = sinw / (2.0 * Q);

    using namespace eqdetail;
    switch (band.type)
    {
        case kEqBell:      out[0] = bell (std::pow (10.0, band.gain / 40.0), alpha, cosw); return 1;
        case kEqLowShelf:  out[0] = lowShelf (std::pow (10.0, band.gain / 40.0), alpha, cosw); return 1;
        case kEqHighShelf: out[0] = highShelf (std::pow (10.0, band.gain / 40.0), alpha, cosw); return 1;
        case kEqNotch:     out[0] = normalised (1.0, -2.0 * cosw, 1.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha); return 1;
        case kEqBandPass:  out[0] = normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha); return 1;
        case kEqTiltShelf:
            out[0] = lowShelf (std::pow (10.0, -band.gain / 80.0), alpha, cosw);
            out[1] = highShelf (std::pow (10.0, band.gain / 80.0), alpha, cosw);
            return 2;
        case kEqLowCut:  return cutSections (true, band.slope, w0, sinw, cosw, Q, out);
        case kEqHighCut: return cutSections (false, band.slope, w0, sinw, cosw, Q, out);
        default: return 0;
    }
}

/** A six-band equaliser whose bands glide towards their targets. Audio thread only. */
class Eq
{
public:
    double sampleRate = 48000.0;
    bool reset = true;  // the next process() takes the targets as they are and clears all memory
    std::array<EqBand, kEqBandCount> current {};
    double z[kEqBandCount][kEqMaxChannels][kEqMaxSections][2] {};

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        clearAllMemory();
        reset = true;
    }

    /** Equalises at most two channels in place, gliding the bands in use towards `target`.
        While disabled nothing moves: not the signal, the glide nor the memory. */
    void process (float* const* channels, int numChannels, int numSamples,
                  const std::array<EqBand, kEqBandCount>& target, bool enabled)
    {
        takeSnapshot (target);

        if (numSamples < 1 || ! enabled || ! anyBandOn())
            return;

        const int nc = std::clamp (numChannels, 0, kEqMaxChannels);
        const float glide = (float) (1.0 - std::exp (-(double) kEqChunk / (kEqGlideSeconds * sampleRate)));

        for (int start = 0; start < numSamples; start += kEqChunk)
        {
            const int len = std::min (kEqChunk, numSamples - start);
            for (int k = 0; k < kEqBandCount; ++k)
            {
                if (! current[(size_t) k].on)
                    continue;

                glideBand (current[(size_t) k], target[(size_t) k], glide);

                std::array<Sos, kEqMaxSections> sections {};
                const int n = eqSections (current[(size_t) k], sampleRate, sections);
                for (int s = 0; s < n; ++s)
                {
                    if (nc == 2)
                        runSectionStereo (sections[(size_t) s], z[k][0][s], z[k][1][s], channels[0] + start, channels[1] + start, len);
                    else if (nc == 1)
                        runSection (sections[(size_t) s], z[k][0][s], channels[0] + start, len);
                }
            }
        }
    }

private:
    // With every band off the chunk loop would touch nothing; skipping it also skips the glide's exp.
    bool anyBandOn() const
    {
        return std::any_of (current.begin(), current.end(), [] (const EqBand& b) { return b.on; });
    }

    void clearAllMemory()
    {
        for (auto& band : z)
            clearBandMemory (band);
    }

    static void clearBandMemory (double (&band)[kEqMaxChannels][kEqMaxSections][2])
    {
        for (auto& channel : band)
            for (auto& section : channel)
                section[0] = section[1] = 0.0;
    }

    // A change of on, type or slope cannot be glided sensibly, so that band jumps and starts clean.
    void takeSnapshot (const std::array<EqBand, kEqBandCount>& target)
    {
        if (reset)
        {
            current = target;
            clearAllMemory();
        }
        else
        {
            for (int k = 0; k < kEqBandCount; ++k)
            {
                const auto& t = target[(size_t) k];
                auto& c = current[(size_t) k];
                if (t.on != c.on || t.type != c.type || t.slope != c.slope)
                {
                    c = t;
                    clearBandMemory (z[k]);
                }
            }
        }
        reset = false;
    }

    // Frequency and Q glide in the log domain so equal musical intervals take equal time.
    // The current value is floored like the target: a snapped band may hold 0, whose log would
    // turn the band's coefficients, and with them the signal, into NaN.
    static void glideBand (EqBand& c, const EqBand& t, float amount)
    {
        const float lf = std::log (std::max (c.freq, kEqGlideMinFreq));
        c.freq = std::exp (lf + (std::log (std::max (t.freq, kEqGlideMinFreq)) - lf) * amount);
        const float lq = std::log (std::max (c.q, kEqGlideMinQ));
        c.q = std::exp (lq + (std::log (std::max (t.q, kEqGlideMinQ)) - lq) * amount);
        c.gain = c.gain + (t.gain - c.gain) * amount;
    }

    // The two channels' recursions are independent; running them side by side lets the CPU
    // overlap their latency chains. The result is the same as one channel after the other.
    static void runSectionStereo (const Sos& s, double (&stateL)[2], double (&stateR)[2], float* l, float* r, int n)
    {
        double l1 = stateL[0], l2 = stateL[1], r1 = stateR[0], r2 = stateR[1];
        for (int i = 0; i < n; ++i)
        {
            const double inL = l[i], inR = r[i];
            const double yL = s.b0 * inL + l1;
            const double yR = s.b0 * inR + r1;
            l1 = s.b1 * inL - s.a1 * yL + l2;
            r1 = s.b1 * inR - s.a1 * yR + r2;
            l2 = s.b2 * inL - s.a2 * yL;
            r2 = s.b2 * inR - s.a2 * yR;
            l[i] = (float) yL;
            r[i] = (float) yR;
        }
        stateL[0] = l1;
        stateL[1] = l2;
        stateR[0] = r1;
        stateR[1] = r2;
    }

    static void runSection (const Sos& s, double (&state)[2], float* x, int n)
    {
        double s1 = state[0], s2 = state[1];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double y = s.b0 * in + s1;
            s1 = s.b1 * in - s.a1 * y + s2;
            s2 = s.b2 * in - s.a2 * y;
            x[i] = (float) y;
        }
        state[0] = s1;
        state[1] = s2;
    }
};
} // namespace qv
