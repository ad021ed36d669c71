#pragma once

#include "Constants.h"
#include "Eq.h"
#include "PowerOfTwo.h"
#include "LinearRamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace qv
{
// Duck: time constants and range.
inline constexpr double kDuckAttackSeconds = 0.001;
inline constexpr double kDuckReleaseSeconds = 0.03;      // envelope falling
inline constexpr double kDuckGainReleaseSeconds = 0.15;  // reduction recovering
inline constexpr float kDuckRangeDb = 36.0f;             // 0 dBFS ducks by this much, −36 dBFS not at all
inline constexpr float kDuckFloor = 1.0e-9f;             // keeps log10 finite in silence
inline constexpr float kDuckMinReductionDb = 0.001f;     // below this the repeats are left untouched

// Drive.
inline constexpr double kDriveDcHz = 10.0;
inline constexpr float kDriveMaxGainDb = 24.0f;
inline constexpr float kDriveBias = 0.2f;         // at full drive; makes the curve asymmetric
inline constexpr float kDriveUnityLevel = 0.25f;  // a peak at this level keeps its level whatever the drive
inline constexpr float kDriveFadeIn = 20.0f;      // the effect is fully in from 1 / 20 of the control
inline constexpr float kAdaaMinStep = 0.0001f;    // below this step the antiderivative quotient is ill-conditioned

// Imager.
inline constexpr double kImagerRingSeconds = 0.025;
inline constexpr float kImagerLowCutHz = 250.0f;
struct ImagerTap
{
    double seconds;
    float gain;
};
// Short taps of alternating sign: they decorrelate the synthetic side from the mid.
inline constexpr std::array<ImagerTap, 11> kImagerTaps { {
    { 0.0074, 0.279f }, { 0.00991, 0.256f }, { 0.01338, 0.241f }, { 0.0138, -0.363f },
    { 0.01575, -0.392f }, { 0.01616, -0.328f }, { 0.01671, 0.247f }, { 0.01684, 0.295f },
    { 0.01758, -0.358f }, { 0.01759, -0.276f }, { 0.01949, -0.229f },
} };

/** The stages that shape the repeats after the delay: drive, width (with the imager) and duck,
    with the state they keep between blocks. Audio thread only; prepare() is the only allocation. */
class WetEffects
{
public:
    float duckEnvelope = 0.0f;     // peak envelope of the dry input, linear
    float duckReduction = 0.0f;    // smoothed gain reduction, dB
    float duckAttack = 1.0f;
    float duckRelease = 1.0f;
    float duckGainRelease = 1.0f;
    float driveState[2][3] {};     // per channel: previous shaped input u1, pre-filter output z1, DC-blocker output h
    float dcBlock = 0.999f;
    float lastDrive = 0.0f;
    bool driveJumps = false;       // the next block takes the drive as it is, without a ramp
    std::vector<float> imagerRing;  // recent mid samples, a power of two long
    int imagerDelays[kImagerTaps.size()] {};
    Sos imagerSection {};
    double imagerZ[2] {};
    int imagerWrite = 0;
    LinearRamp widthRamp = heldAt (1.0f);  // width 0..2
    bool imagerActive = false;
    LinearRamp duckAmount = heldAt (0.0f);  // 0..1

    void prepare (double fs)
    {
        duckAttack = onePoleCoefficient (kDuckAttackSeconds, fs);
        duckRelease = onePoleCoefficient (kDuckReleaseSeconds, fs);
        duckGainRelease = onePoleCoefficient (kDuckGainReleaseSeconds, fs);
        duckEnvelope = duckReduction = 0.0f;

        dcBlock = (float) std::exp (-kTwoPi * kDriveDcHz / fs);
        clearDriveState();
        lastDrive = 0.0f;

        imagerRing.assign ((size_t) nextPowerOfTwo (std::max (1, (int) (kImagerRingSeconds * fs))), 0.0f);
        for (size_t j = 0; j < kImagerTaps.size(); ++j)
            imagerDelays[j] = (int) std::lround (kImagerTaps[j].seconds * fs);
        imagerSection = designImagerLowCut (fs);
        imagerZ[0] = imagerZ[1] = 0.0;
        imagerWrite = 0;

        // The first block after a prepare takes its settings as they are.
        for (auto* ramp : { &widthRamp, &duckAmount })
        {
            ramp->setLength ((int) (kControlRampSeconds * fs));
            ramp->jumpToNextTarget();
        }
    }

    /** Back to the state prepare leaves, without allocating: the duck's detector, the drive's
        memory and the imager's ring start from silence, and the next settings are taken as
        they are. */
    void restartFromSilence()
    {
        duckEnvelope = duckReduction = 0.0f;
        clearDriveState();
        lastDrive = 0.0f;
        driveJumps = true;
        std::fill (imagerRing.begin(), imagerRing.end(), 0.0f);
        imagerZ[0] = imagerZ[1] = 0.0;
        imagerWrite = 0;
        imagerActive = false;
        for (auto* ramp : { &widthRamp, &duckAmount })
            ramp->jumpToNextTarget();
    }

    /** Saturation with `amount01` in 0..1, ramped from the previous block's amount. */
    void drive (float* const* wet, int nc, int n, float amount01)
    {
        const float target = amount01, prev = driveJumps ? amount01 : lastDrive;
        if (n <= 0)
            return;
        driveJumps = false;
        if (target <= 0.0f && prev <= 0.0f)
            return;
        if (prev <= 0.0f)
            clearDriveState();  // just switched on: no memory of an earlier drive
        lastDrive = target;

        const int channels = std::clamp (nc, 0, 2);
        for (int c = 0; c < channels; ++c)
        {
            if (target == prev)
                driveChannel (wet[c], n, driveState[c], [shape = DriveShape::at (target)] (int) { return shape; });
            else
                driveChannel (wet[c], n, driveState[c],
                              [prev, target, n] (int i) { return DriveShape::at (prev + (target - prev) * (float) (i + 1) / (float) n); });
        }
    }

    /** Stereo width, `width01to2` in 0..2, reached over 20 ms from the previous setting. With
        `useImager` (and a prepared ring) content above 100 % is widened by a synthetic side, so
        that even a mono repeat spreads. */
    void width (float* const* wet, int n, float width01to2, bool useImager)
    {
        widthRamp.setTarget (width01to2);
        if (useImager && ! imagerRing.empty())
            runImager (wet[0], wet[1], n);
        else
            runPlainWidth (wet[0], wet[1], n);
    }

    /** Lowers the repeats while the dry input is loud, by up to 36 dB × `amount01` (reached over
        20 ms from the previous amount). The detector runs even at amount 0; a non-finite dry
        sample counts as silence so it cannot stick. */
    void duck (float* const* wet, const float* const* dry, int nc, int n, float amount01)
    {
        const bool stereo = nc >= 2;
        duckAmount.setTarget (amount01);
        if (! duckAmount.isMoving() && ! (amount01 > 0.0f) && duckReduction == 0.0f)
        {
            followDryOnly (dry, stereo, n);
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            float peak = finiteMagnitude (dry[0][i]);
            if (stereo)
                peak = std::max (peak, finiteMagnitude (dry[1][i]));

            duckEnvelope += (peak - duckEnvelope) * (peak > duckEnvelope ? duckAttack : duckRelease);
            const float amount = duckAmount.next();
            // At amount 0 the target is 0 whatever the envelope: skip the logarithm, not the envelope.
            const float target = amount > 0.0f
                                     ? std::clamp (20.0f * std::log10 (duckEnvelope + kDuckFloor) + kDuckRangeDb, 0.0f, kDuckRangeDb) * amount
                                     : 0.0f;
            duckReduction += (target - duckReduction) * (target > duckReduction ? duckAttack : duckGainRelease);

            if (duckReduction > kDuckMinReductionDb)
            {
                const float gain = std::pow (10.0f, -duckReduction / 20.0f);
                wet[0][i] *= gain;
                if (stereo)
                    wet[1][i] *= gain;
            }
        }
    }

private:
    static LinearRamp heldAt (float value)
    {
        LinearRamp ramp;
        ramp.reset (value);
        return ramp;
    }

    /** The duck at amount 0 with no reduction left: the reduction's target is 0, so it stays at
        exactly 0 and the repeats are untouched; only the envelope has to follow the input. */
    void followDryOnly (const float* const* dry, bool stereo, int n)
    {
        // The peaks vectorise; only the envelope's recursion stays sample by sample, on locals.
        constexpr int chunk = 64;
        float peaks[chunk];
        float envelope = duckEnvelope;
        // Indexed rather than chosen by a branch: with a noisy input the branch is a coin toss.
        const float rates[2] { duckRelease, duckAttack };
        for (int from = 0; from < n; from += chunk)
        {
            const int len = std::min (chunk, n - from);
            const float* d0 = dry[0] + from;
            for (int i = 0; i < len; ++i)
                peaks[i] = finiteMagnitude (d0[i]);
            // A pass of its own: fused with the one above, the larger-of-two becomes a chain of masks.
            if (stereo)
            {
                const float* d1 = dry[1] + from;
                for (int i = 0; i < len; ++i)
                    peaks[i] = std::max (peaks[i], finiteMagnitude (d1[i]));
            }
            for (int i = 0; i < len; ++i)
                envelope += (peaks[i] - envelope) * rates[peaks[i] > envelope ? 1 : 0];
        }
        duckEnvelope = envelope;
        if (n > 0)
            duckReduction = 0.0f;  // a -0 left over becomes +0, as one step of the full loop makes it
    }

    /** The drive's per-amount figures; constant while the amount holds. */
    struct DriveShape
    {
        float amount, gain, bias, norm, fade;
        double biasOffset;  // what the bias alone puts out, removed so silence stays silent

        static DriveShape at (float d)
        {
            DriveShape s;
            s.amount = d;
            s.gain = std::pow (10.0f, kDriveMaxGainDb * d / 20.0f);
            s.bias = kDriveBias * d;
            s.norm = kDriveUnityLevel / std::tanh (kDriveUnityLevel * s.gain);
            s.fade = std::min (1.0f, kDriveFadeIn * d);
            s.biasOffset = std::tanh ((double) s.bias);
            return s;
        }
    };

    template <typename ShapeAt>
    void driveChannel (float* x, int n, float (&state)[3], ShapeAt shapeAt)
    {
        float u1 = state[0], z1 = state[1], h = state[2];
        for (int i = 0; i < n; ++i)
        {
            const DriveShape s = shapeAt (i);
            const float u = s.gain * x[i] + s.bias;
            const double y = antialiasedTanh (u, u1);
            u1 = u;
            const float v = (float) (s.norm * (y - s.biasOffset));
            h = dcBlock * h + v - z1;
            z1 = v;
            x[i] = x[i] + (h - x[i]) * s.fade;
        }
        state[0] = u1;
        state[1] = z1;
        state[2] = h;
    }

    /** tanh averaged over the step from u1 to u (first-order antiderivative anti-aliasing). */
    static double antialiasedTanh (float u, float u1)
    {
        const double a = u, b = u1;
        if (std::abs (a - b) > kAdaaMinStep)
            return (logCosh (a) - logCosh (b)) / (a - b);
        return std::tanh ((a + b) * 0.5);
    }

    /** log cosh v, written so it cannot overflow for large |v|. */
    static double logCosh (double v)
    {
        const double m = std::abs (v);
        return m + std::log1p (std::exp (-2.0 * m)) - 0.6931471805599453;
    }

    void runPlainWidth (float* l, float* r, int n)
    {
        auto mixSides = [l, r] (int i, float w)
        {
            const float mid = (l[i] + r[i]) * 0.5f;
            const float side = (l[i] - r[i]) * 0.5f * w;
            l[i] = mid + side;
            r[i] = mid - side;
        };
        if (widthRamp.isMoving())
        {
            for (int i = 0; i < n; ++i)
                mixSides (i, widthRamp.next());
        }
        else
        {
            const float w = widthRamp.getCurrent();
            for (int i = 0; i < n; ++i)
                mixSides (i, w);
        }
        keepImagerRingFed (l, r, n);
        // The low cut's memory belongs to the last time the imager ran; it starts clean.
        if (imagerActive)
        {
            imagerZ[0] = imagerZ[1] = 0.0;
            imagerActive = false;
        }
    }

    /** The mid goes on into the ring while the imager is off: switched on, its taps then start
        on the recent signal instead of each stepping in from silence as its delay fills. */
    void keepImagerRingFed (const float* l, const float* r, int n)
    {
        if (imagerRing.empty())
            return;
        const int mask = (int) imagerRing.size() - 1;
        int write = imagerWrite;
        for (int i = 0; i < n; ++i)
        {
            imagerRing[(size_t) write] = (l[i] + r[i]) * 0.5f;
            write = (write + 1) & mask;
        }
        imagerWrite = write;
    }

    void runImager (float* l, float* r, int n)
    {
        imagerActive = true;
        const int mask = (int) imagerRing.size() - 1;
        const Sos& s = imagerSection;

        for (int i = 0; i < n; ++i)
        {
            const float mid = (l[i] + r[i]) * 0.5f;
            imagerRing[(size_t) imagerWrite] = mid;

            float taps = 0.0f;
            for (size_t j = 0; j < kImagerTaps.size(); ++j)
                taps += kImagerTaps[j].gain * imagerRing[(size_t) ((imagerWrite - imagerDelays[j]) & mask)];

            const double y = s.b0 * taps + imagerZ[0];
            imagerZ[0] = s.b1 * taps - s.a1 * y + imagerZ[1];
            imagerZ[1] = s.b2 * taps - s.a2 * y;
            const float hp = (float) y;

            const float wr = widthRamp.next();
            const float side = (l[i] - r[i]) * 0.5f * wr + hp * std::max (0.0f, wr - 1.0f);
            l[i] = mid + side;
            r[i] = mid - side;
            imagerWrite = (imagerWrite + 1) & mask;
        }
    }

    void clearDriveState()
    {
        for (auto& channel : driveState)
            channel[0] = channel[1] = channel[2] = 0.0f;
    }

    // std::isfinite (x) ? |x| : 0, as a comparison that vectorises.
    static float finiteMagnitude (float x)
    {
        const float m = std::abs (x);
        return m <= std::numeric_limits<float>::max() ? m : 0.0f;
    }

    static float onePoleCoefficient (double seconds, double fs)
    {
        return (float) (1.0 - std::exp (-1.0 / (seconds * fs)));
    }

    static Sos designImagerLowCut (double fs)
    {
        EqBand lowCut;
        lowCut.on = true;
        lowCut.type = kEqLowCut;
        lowCut.freq = kImagerLowCutHz;
        lowCut.gain = 0.0f;
        lowCut.q = 0.7071f;
        lowCut.slope = 1;
        std::array<Sos, kEqMaxSections> sections {};
        eqSections (lowCut, fs, sections);
        return sections[0];
    }
};
} // namespace qv
