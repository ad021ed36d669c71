#pragma once

#include "Constants.h"
#include "LinearRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv
{
inline constexpr double kDuckAttackSeconds = 0.001;
inline constexpr double kDuckReleaseSeconds = 0.03;      // envelope falling
inline constexpr double kDuckGainReleaseSeconds = 0.15;  // reduction recovering
inline constexpr float kDuckRangeDb = 36.0f;             // 0 dBFS ducks by this much, −36 dBFS not at all
inline constexpr float kDuckFloor = 1.0e-9f;             // keeps log10 finite in silence
inline constexpr float kDuckMinReductionDb = 0.001f;     // below this the repeats are left untouched

/** Lowers the repeats while the dry input is loud: a peak envelope of the dry input sets a gain
    reduction that recovers slowly. Audio thread only; allocates nothing. */
class Duck
{
public:
    void prepare (double fs)
    {
        attack = onePoleCoefficient (kDuckAttackSeconds, fs);
        release = onePoleCoefficient (kDuckReleaseSeconds, fs);
        gainRelease = onePoleCoefficient (kDuckGainReleaseSeconds, fs);
        envelope = reduction = 0.0f;

        // The first block after a prepare takes its amount as it is.
        amountRamp.setLength ((int) (kControlRampSeconds * fs));
        amountRamp.jumpToNextTarget();
    }

    /** Back to the state prepare leaves, without allocating: the detector starts from silence
        and the next amount is taken as it is. */
    void restartFromSilence()
    {
        envelope = reduction = 0.0f;
        amountRamp.jumpToNextTarget();
    }

    /** Lowers the repeats while the dry input is loud, by up to 36 dB × `amount01` (reached over
        20 ms from the previous amount). The detector runs even at amount 0; a non-finite dry
        sample counts as silence so it cannot stick. */
    void process (float* const* wet, const float* const* dry, int nc, int n, float amount01)
    {
        const bool stereo = nc >= 2;
        amountRamp.setTarget (amount01);
        if (! amountRamp.isMoving() && ! (amount01 > 0.0f) && reduction == 0.0f)
        {
            followDryOnly (dry, stereo, n);
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            float peak = finiteMagnitude (dry[0][i]);
            if (stereo)
                peak = std::max (peak, finiteMagnitude (dry[1][i]));

            envelope += (peak - envelope) * (peak > envelope ? attack : release);
            const float amount = amountRamp.next();
            // At amount 0 the target is 0 whatever the envelope: skip the logarithm, not the envelope.
            const float target = amount > 0.0f
                                     ? std::clamp (20.0f * std::log10 (envelope + kDuckFloor) + kDuckRangeDb, 0.0f, kDuckRangeDb) * amount
                                     : 0.0f;
            reduction += (target - reduction) * (target > reduction ? attack : gainRelease);

            if (reduction > kDuckMinReductionDb)
            {
                const float gain = std::pow (10.0f, -reduction / 20.0f);
                wet[0][i] *= gain;
                if (stereo)
                    wet[1][i] *= gain;
            }
        }
    }

    /** The dry input's peak envelope, linear. */
    float getEnvelope() const { return envelope; }
    /** The gain reduction the repeats get now, in dB. */
    float getReductionDb() const { return reduction; }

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
        float followed = envelope;
        // Indexed rather than chosen by a branch: with a noisy input the branch is a coin toss.
        const float rates[2] { release, attack };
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
                followed += (peaks[i] - followed) * rates[peaks[i] > followed ? 1 : 0];
        }
        envelope = followed;
        if (n > 0)
            reduction = 0.0f;  // a -0 left over becomes +0, as one step of the full loop makes it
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

    float envelope = 0.0f;   // peak envelope of the dry input, linear
    float reduction = 0.0f;  // smoothed gain reduction, dB
    float attack = 1.0f;
    float release = 1.0f;
    float gainRelease = 1.0f;
    LinearRamp amountRamp = heldAt (0.0f);  // 0..1
};
} // namespace qv
