#pragma once

#include "Constants.h"

#include <algorithm>
#include <cmath>

namespace qv
{
inline constexpr double kDriveDcHz = 10.0;
inline constexpr float kDriveMaxGainDb = 24.0f;
inline constexpr float kDriveBias = 0.2f;         // at full drive; makes the curve asymmetric
inline constexpr float kDriveUnityLevel = 0.25f;  // a peak at this level keeps its level whatever the drive
inline constexpr float kDriveFadeIn = 20.0f;      // the effect is fully in from 1 / 20 of the control
inline constexpr float kAdaaMinStep = 0.0001f;    // below this step the antiderivative quotient is ill-conditioned

/** Saturation of the repeats: an asymmetric, anti-aliased tanh with its bias's DC removed,
    faded in over the first twentieth of the control. Keeps each channel's filter memory and the
    last amount between blocks. Audio thread only; allocates nothing. */
class Drive
{
public:
    void prepare (double fs)
    {
        dcBlock = (float) std::exp (-kTwoPi * kDriveDcHz / fs);
        clearState();
        lastAmount = 0.0f;
    }

    /** Back to the state prepare leaves: no memory, and the next amount is taken as it is. */
    void restartFromSilence()
    {
        clearState();
        lastAmount = 0.0f;
        jumps = true;
    }

    /** Saturation with `amount01` in 0..1, ramped from the previous block's amount. */
    void process (float* const* wet, int nc, int n, float amount01)
    {
        const float target = amount01, prev = jumps ? amount01 : lastAmount;
        if (n <= 0)
            return;
        jumps = false;
        if (target <= 0.0f && prev <= 0.0f)
            return;
        if (prev <= 0.0f)
            clearState();  // just switched on: no memory of an earlier drive
        lastAmount = target;

        const int channels = std::clamp (nc, 0, 2);
        for (int c = 0; c < channels; ++c)
        {
            if (target == prev)
                driveChannel (wet[c], n, state[c], [shape = Shape::at (target)] (int) { return shape; });
            else
                driveChannel (wet[c], n, state[c],
                              [prev, target, n] (int i) { return Shape::at (prev + (target - prev) * (float) (i + 1) / (float) n); });
        }
    }

    /** The amount the last block ended on (read-only, for tests). */
    float getLastAmount() const { return lastAmount; }

private:
    /** The per-amount figures; constant while the amount holds. */
    struct Shape
    {
        float amount, gain, bias, norm, fade;
        double biasOffset;  // what the bias alone puts out, removed so silence stays silent

        static Shape at (float d)
        {
            Shape s;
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
    void driveChannel (float* x, int n, float (&memory)[3], ShapeAt shapeAt)
    {
        float u1 = memory[0], z1 = memory[1], h = memory[2];
        for (int i = 0; i < n; ++i)
        {
            const Shape s = shapeAt (i);
            const float u = s.gain * x[i] + s.bias;
            const double y = antialiasedTanh (u, u1);
            u1 = u;
            const float v = (float) (s.norm * (y - s.biasOffset));
            h = dcBlock * h + v - z1;
            z1 = v;
            x[i] = x[i] + (h - x[i]) * s.fade;
        }
        memory[0] = u1;
        memory[1] = z1;
        memory[2] = h;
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

    void clearState()
    {
        for (auto& channel : state)
            channel[0] = channel[1] = channel[2] = 0.0f;
    }

    float state[2][3] {};  // per channel: previous shaped input u1, pre-filter output z1, DC-blocker output h
    float dcBlock = 0.999f;
    float lastAmount = 0.0f;
    bool jumps = false;  // the next block takes the amount as it is, without a ramp
};
} // namespace qv
