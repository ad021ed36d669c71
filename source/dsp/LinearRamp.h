#pragma once

#include <algorithm>

namespace qv
{
/** A control value that moves in a straight line to each new target over a fixed number of
    samples. A new target taken mid-way starts a fresh line from where the value is. While it
    holds, reading it costs a comparison. Audio thread only. */
class LinearRamp
{
public:
    /** Samples a move takes; 0 or less jumps at once. */
    void setLength (int samples) { length = std::max (0, samples); }

    /** Jumps to `value` and holds it. */
    void reset (float value)
    {
        current = target = value;
        remaining = 0;
        primed = true;
    }

    /** Makes the next target a jump: after a prepare there is no earlier value to move from. */
    void jumpToNextTarget() { primed = false; }

    void setTarget (float value)
    {
        if (! primed)
        {
            reset (value);
            return;
        }
        if (value == target)
            return;
        target = value;
        if (length <= 0)
        {
            reset (value);
            return;
        }
        remaining = length;
        step = (target - current) / (float) length;
    }

    bool isMoving() const { return remaining > 0; }
    float getCurrent() const { return current; }
    float getTarget() const { return target; }

    /** The value for the next sample. */
    float next()
    {
        if (remaining > 0)
            current = --remaining == 0 ? target : current + step;
        return current;
    }

    /** Moves n samples on at once and returns the value reached. */
    float skip (int n)
    {
        if (remaining <= 0)
            return current;
        if (n >= remaining)
        {
            reset (target);
            return current;
        }
        remaining -= n;
        current += step * (float) n;
        return current;
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0, length = 0;
    bool primed = true;
};
} // namespace qv
