#pragma once

#include "Plan.h"

#include <cstdint>

namespace qv
{
/** Decides when the audio path may rest. Once nothing above the quiet level went in for longer
    than the longest repeat can ring plus the margin (which covers a shifter's run-out, at most
    0.15 s, and the filters' ringing), the repeats, the EQs and the wet effects have nothing left
    to say: the path rests and does no per-sample work. The first audible input sample wakes it, and the path then
    starts at that sample from the fixed state a prepare leaves, so what comes out depends only on
    the sound since the last full silence, never on how long that silence lasted.
    Audio thread only; never allocates. */
class RestTracker
{
public:
    /** After a prepare nothing sounds: the path starts out resting. */
    void prepare (double sampleRate);

    bool isResting() const { return resting; }

    /** The first sample of the block above the quiet level on any channel, or n when there is
        none. Non-finite samples count as silence, as the repeats hear them. */
    static int firstAudible (const float* const* channels, int numChannels, int n);

    /** While resting: the first audible sample of the block, or n; wakes when it is in the
        block, and the caller restarts the path before that sample. */
    int quietLead (const float* const* channels, int numChannels, int n);

    /** While awake: how many samples of the block, from its start, still run awake. Fewer than
        n when everything has rung out inside the block: the rest starts at that sample, which
        depends only on the last audible sample and the ringing, never on where blocks fall. */
    int awakeLength (const float* const* channels, int numChannels, int n);

    /** How long, in samples, the repeats in use and what follows them ring after their input. */
    void setRinging (int64_t samples) { ringing = samples > 0 ? samples : 1; }

    /** The latest any repeat of the plan sounds after its input, in milliseconds. */
    static double longestRepeatMs (const Plan& plan, double leftMs, double rightMs);
    /** How long the plan's repeats and what follows them ring, in samples. */
    static int64_t ringingSamples (const Plan& plan, double leftMs, double rightMs, double sampleRate);

    /** Samples written while resting and the number of wakes since prepare: what a probe counts. */
    int64_t getRestedSamples() const { return restedSamples; }
    int getWakes() const { return wakes; }

private:
    /** The last sample of the block above the quiet level on any channel, or -1. */
    static int lastAudible (const float* const* channels, int numChannels, int n);

    bool resting = true;
    int64_t quietBefore = 0;  // quiet samples before the current block, since the last audible one
    int64_t ringing = 1, longestRinging = 1;
    int64_t restedSamples = 0;
    int wakes = 0;
};
} // namespace qv
