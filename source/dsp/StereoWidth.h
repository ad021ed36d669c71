#pragma once

#include "Constants.h"
#include "Eq.h"
#include "LinearRamp.h"
#include "PowerOfTwo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv
{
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

/** The stereo width of the repeats, 0 … 200 %, and the imager: above 100 % it adds a synthetic
    side (the mid through short taps and a low cut), so that even a mono repeat spreads. Audio
    thread only; prepare() is the only allocation. */
class StereoWidth
{
public:
    void prepare (double fs)
    {
        imagerRing.assign ((size_t) nextPowerOfTwo (std::max (1, (int) (kImagerRingSeconds * fs))), 0.0f);
        for (size_t j = 0; j < kImagerTaps.size(); ++j)
            imagerDelays[j] = imagerTapDelay (j, fs);
        imagerSection = imagerLowCut (fs);
        imagerZ[0] = imagerZ[1] = 0.0;
        imagerWrite = 0;

        // The first block after a prepare takes its width as it is.
        widthRamp.setLength ((int) (kControlRampSeconds * fs));
        widthRamp.jumpToNextTarget();
    }

    /** Back to the state prepare leaves, without allocating: the imager's ring starts from
        silence and the next width is taken as it is. */
    void restartFromSilence()
    {
        std::fill (imagerRing.begin(), imagerRing.end(), 0.0f);
        imagerZ[0] = imagerZ[1] = 0.0;
        imagerWrite = 0;
        imagerActive = false;
        widthRamp.jumpToNextTarget();
    }

    /** Stereo width, `width01to2` in 0..2, reached over 20 ms from the previous setting. With
        `useImager` (and a prepared ring) content above 100 % is widened by a synthetic side, so
        that even a mono repeat spreads. */
    void process (float* const* wet, int n, float width01to2, bool useImager)
    {
        widthRamp.setTarget (width01to2);
        if (useImager && ! imagerRing.empty())
            runImager (wet[0], wet[1], n);
        else
            runPlainWidth (wet[0], wet[1], n);
    }

    /** Tap j's delay in the imager, in samples at this rate. */
    static int imagerTapDelay (size_t j, double fs) { return (int) std::lround (kImagerTaps[j].seconds * fs); }

    /** The imager's low cut on its synthetic side at this rate. */
    static Sos imagerLowCut (double fs)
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

    // Read-only observations, for tests.

    /** The width the last sample was given, 0 … 2. */
    float getCurrentWidth() const { return widthRamp.getCurrent(); }
    /** Whether the last block ran the imager. */
    bool isImagerRunning() const { return imagerActive; }
    /** The recent mid the imager's taps read, a power of two long (empty before prepare). */
    const std::vector<float>& getImagerHistory() const { return imagerRing; }
    /** The memory of the imager's low cut. */
    std::array<double, 2> getImagerFilterMemory() const { return { imagerZ[0], imagerZ[1] }; }

private:
    static LinearRamp heldAt (float value)
    {
        LinearRamp ramp;
        ramp.reset (value);
        return ramp;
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

    std::vector<float> imagerRing;  // recent mid samples, a power of two long
    int imagerDelays[kImagerTaps.size()] {};
    Sos imagerSection {};
    double imagerZ[2] {};
    int imagerWrite = 0;
    LinearRamp widthRamp = heldAt (1.0f);  // width 0..2
    bool imagerActive = false;
};
} // namespace qv
