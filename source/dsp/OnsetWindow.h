#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{
/** Splits a lowered shifter's input, sample by sample, between its stretcher and its onset
    grains.

    The stretcher keeps sustained sounds clean but drops whole sequences of a lowered stream,
    and with them any short sound that falls there. So the start of each onset, a sudden rise
    of the input well above its recent level, goes to the grains alone, which keep all of it:
    for a short span from the rise the stretcher's input is muted, then it comes back over a
    fade. The rest of the sound, and any sound that only goes on as it was, plays through the
    stretcher. The two shares always add up to the whole input. */
class OnsetWindow
{
public:
    struct Timing
    {
        int span = 1;         // longest stretch of input from one onset that goes to the grains
        int fade = 1;         // samples to move fully from one path to the other
        int peakRelease = 1;  // samples for the peak to fall by 1/e
        int average = 1;      // samples for the recent level to follow the peak by 1/e
    };

    void configure (const Timing& t)
    {
        timing = t;
        timing.fade = std::max (1, t.fade);
        peakDecay = std::exp (-1.0f / (float) std::max (1, t.peakRelease));
        averageCoeff = 1.0f - std::exp (-1.0f / (float) std::max (1, t.average));
        reset();
    }

    void reset()
    {
        spanLeft = 0;
        rising = false;
        mutedSteps = 0;
        peak = 0.0f;
        recent = 0.0f;
    }

    /** The grains' share of the next input sample, given its level (the largest absolute value
        over the channels); the stretcher gets the rest. */
    float next (float level)
    {
        peak = std::max (level, peak * peakDecay);
        // A rise ends only once the peak has come well down towards the recent level, so
        // that a sound hovering near the onset threshold is one onset, not many.
        const bool wasRising = rising;
        if (peak > kOnsetRise * recent && peak > kOnsetFloor)
            rising = true;
        else if (peak < kRiseOver * recent || peak <= kOnsetFloor)
            rising = false;
        recent += averageCoeff * (peak - recent);

        // Only the start of a rise opens a span, so a long swell goes back to the stretcher.
        if (rising && ! wasRising)
            spanLeft = timing.span;
        const bool inSpan = spanLeft > 0 && rising;
        spanLeft = inSpan ? spanLeft - 1 : 0;

        // The stretcher's input drops at once, so that no part of the onset reaches it, and
        // comes back over a fade.
        mutedSteps = inSpan ? timing.fade : std::max (0, mutedSteps - 1);
        return (float) mutedSteps / (float) timing.fade;
    }

private:
    static constexpr float kOnsetRise = 4.0f;      // 12 dB above the recent level
    static constexpr float kOnsetFloor = 1.0e-5f;  // -100 dBFS: below it nothing is a sound
    static constexpr float kRiseOver = 2.0f;       // 6 dB above the recent level

    Timing timing;
    float peakDecay = 0.0f;
    float averageCoeff = 1.0f;

    int spanLeft = 0;
    bool rising = false;
    int mutedSteps = 0;  // of the stretcher's input, in fade steps
    float peak = 0.0f;
    float recent = 0.0f;
};
} // namespace qv
