#pragma once

#include "plugin/DrawnData.h"
#include "dsp/Constants.h"
#include "dsp/Plan.h"

#include <array>
#include <atomic>

/** The drawn data of both channels, a repeat curve and pitch steps each, as one instance holds
    it, and the shape link's rule for reading it.

    Every element is an atomic of its own, so that any thread reads and writes without a lock:
    the views and the state writer on the message thread, the audio thread once per block, a
    state load on whatever thread the host calls from. A reader may see a concurrent edit half
    done, which the next block or tick completes. */
class DrawnModel
{
public:
    using Curve = std::array<float, qv::kCurvePoints>;
    using Steps = std::array<int, qv::kPitchSteps>;

    /** `linkShape` is the raw value of the shape link (on above 0.5); it outlives the model. */
    explicit DrawnModel (const std::atomic<float>& linkShape);

    /** The curve of a new instance: -35 dB over the first fifth, then down to -60 dB. */
    static Curve defaultCurve();

    /** Stores values clamped to [0, 1] into the left (0), right (1) or both (negative) curves. */
    void setCurve (const Curve& values, int channel);
    /** Stores steps clamped to the semitone range into the left (0), right (1) or both
        (negative) sets. */
    void setPitch (const Steps& steps, int channel);

    /** Both channels as they sound and show: while the shapes are linked the right channel reads
        the left's curve and steps, and its own stay stored untouched. */
    DrawnData snapshot() const;

    /** Both channels as stored, the right's own data included: what a saved state holds. */
    DrawnData stored() const;

    /** Stores all four arrays as they are (a restored undo step or a loaded state). */
    void store (const DrawnData&);

    bool shapesLinked() const { return linkShape.load() > 0.5f; }

private:
    const std::atomic<float>& linkShape;
    std::array<std::atomic<float>, qv::kCurvePoints> curveL, curveR;
    std::array<std::atomic<int>, qv::kPitchSteps> pitchL, pitchR;
};
