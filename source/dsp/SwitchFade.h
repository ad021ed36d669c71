#pragma once

#include "Constants.h"

#include <algorithm>

namespace qv
{
/** The switches that change what the repeats are: flipping one moves every read point, clears
    the lines or swaps the filters, so the output would step if it took effect at once. */
struct RepeatSwitches
{
    int mode = 0;
    bool pingPong = false;
    int spread = 0;
    bool imager = false;

    bool operator== (const RepeatSwitches& o) const
    {
        return mode == o.mode && pingPong == o.pingPong && spread == o.spread && imager == o.imager;
    }
    bool operator!= (const RepeatSwitches& o) const { return ! (*this == o); }

    /** Whether going to `o` changes what the repeats write into the lines (the machine, the
        routing, the offsets); the Imager only changes how they are heard. */
    bool changesWhatIsWritten (const RepeatSwitches& o) const
    {
        return mode != o.mode || pingPong != o.pingPong || spread != o.spread;
    }
};

/** Takes a new switch setting only while the repeats are silent: on a change the repeats fade
    out (over 5 ms, or over the rest of the block when that is longer), the next block runs with
    the new setting and they fade back in over 5 ms. Audio thread only. */
class SwitchFade
{
public:
    void prepare (double sampleRate)
    {
        fadeSamples = std::max (1, (int) (kSwitchFadeSeconds * sampleRate));
        primed = false;
        fadingWrites = false;
    }

    /** Call at the start of each block of n samples: the setting to run the block with. */
    const RepeatSwitches& beginBlock (const RepeatSwitches& requested, int n)
    {
        if (primed && requested.changesWhatIsWritten (applied))
            fadingWrites = true;
        if (! primed || (requested != applied && gain <= 0.0f))
        {
            if (! primed)
                gain = 1.0f;
            applied = requested;
            primed = true;
        }

        const float perSample = 1.0f / (float) fadeSamples;
        const float restOfFade = gain / (float) std::max (1, n);
        endsSilent = requested != applied && restOfFade <= perSample;
        if (requested != applied)
            step = -std::min (perSample, restOfFade);  // silent by the block's end at the latest
        else
            step = gain < 1.0f ? perSample : 0.0f;
        blockStart = gain;
        blockLength = n;
        if (isSteady())
            fadingWrites = false;
        return applied;
    }

    /** The repeats' gain stays 1 through this block. */
    bool isSteady() const { return step == 0.0f && gain >= 1.0f; }

    /** Whether what the repeats write follows gainAt too: from a change of what they write
        until the gain is back at 1, so that the lines keep no step. An Imager switch alone
        leaves the lines as they are, and later repeats replay no dip. */
    bool fadesWrites() const { return fadingWrites; }

    /** The repeats' gain at sample i of the block. */
    float gainAt (int i) const
    {
        if (endsSilent && i == blockLength - 1)
            return 0.0f;  // exactly, whatever the rounding, so the switch happens next block
        return std::clamp (blockStart + step * (float) (i + 1), 0.0f, 1.0f);
    }

    /** Call once the block has run. */
    void endBlock() { gain = blockLength > 0 ? gainAt (blockLength - 1) : gain; }

private:
    RepeatSwitches applied {};
    float gain = 1.0f, step = 0.0f, blockStart = 1.0f;
    int fadeSamples = 1, blockLength = 0;
    bool primed = false, endsSilent = false, fadingWrites = false;
};
} // namespace qv
