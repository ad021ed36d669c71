/*
 * Switches the audio path between resting and awake by scanning blocks for samples above the quiet
 * level. While resting, quietLead finds the sample that wakes the path; while awake, awakeLength
 * counts the quiet run across blocks and ends it once the ringing time has passed. Both share the
 * resting flag and the quiet count, so each block must reach the method that matches the current
 * state, in stream order.
 */
#include "RestTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv
{
void RestTracker::prepare (double sampleRate)
{
    resting = true;
    quietBefore = 0;
    // Until a block tells how long its repeats ring, the longest any train can.
    longestRinging = (int64_t) ((kTailSeconds + kQuietMarginSeconds) * sampleRate);
    ringing = longestRinging;
    restedSamples = 0;
    wakes = 0;
}

int RestTracker::firstAudible (const float* const* channels, int numChannels, int n)
{
    constexpr float largest = std::numeric_limits<float>::max();
    int first = n;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c];
        // Later channels search only before the earliest hit so far.
        for (int i = 0; i < first; ++i)
        {
            const float m = std::abs (x[i]);
            // NaN fails the first comparison, infinity the second.
            if (m > kQuietLevel && m <= largest)
            {
                first = i;
                break;
            }
        }
    }
    return first;
}

int RestTracker::quietLead (const float* const* channels, int numChannels, int n)
{
    const int quiet = firstAudible (channels, numChannels, n);
    restedSamples += quiet;
    if (quiet < n)
    {
        resting = false;
        quietBefore = 0;
        // The longest ringing holds until setRinging gives this sound's own, so the path cannot
        // rest too early.
        ringing = longestRinging;
        ++wakes;
    }
    return quiet;
}

int RestTracker::lastAudible (const float* const* channels, int numChannels, int n)
{
    constexpr float largest = std::numeric_limits<float>::max();
    int last = -1;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c];
        for (int i = n - 1; i > last; --i)
        {
            const float m = std::abs (x[i]);
            if (m > kQuietLevel && m <= largest)
            {
                last = i;
                break;
            }
        }
    }
    return last;
}

int RestTracker::awakeLength (const float* const* channels, int numChannels, int n)
{
    const int last = lastAudible (channels, numChannels, n);
    // The first sample after more than `ringing` quiet ones, counted from the block's start.
    const int64_t restAt = last >= 0 ? last + 1 + ringing : ringing - quietBefore;
    if (restAt >= n)
    {
        // With n 512, last 99 and ringing 600, restAt is 700, so 412 is carried; the next block
        // then rests at 600 - 412 = 188, the same sample.
        quietBefore = last >= 0 ? n - 1 - last : quietBefore + n;
        return n;
    }
    resting = true;
    // Negative when ringing was shortened below the quiet already counted: rest starts at once.
    return (int) std::max<int64_t> (0, restAt);
}

double RestTracker::longestRepeatMs (const Plan& plan, double leftMs, double rightMs)
{
    double longest = 0.0;
    // Keeps the index inside taps whatever count holds.
    const int count = std::clamp (plan.count, 0, kMaxTaps);
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        longest = std::max (longest, t.unitsL * leftMs + t.unitsR * rightMs + t.offsetMs);
    }
    return longest;
}

int64_t RestTracker::ringingSamples (const Plan& plan, double leftMs, double rightMs, double sampleRate)
{
    return (int64_t) ((longestRepeatMs (plan, leftMs, rightMs) / 1000.0 + kQuietMarginSeconds) * sampleRate);
}
} // namespace qv
