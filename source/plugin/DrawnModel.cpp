/*
 * Keeps each channel's curve and pitch steps in separate atomics, so a copy is gathered element by
 * element and is not one atomic picture. Writes go through the two setters, which clamp every
 * value. Reads come in two forms: one applies the shape link, the other returns the right
 * channel's own data regardless of it.
 */
#include "plugin/DrawnModel.h"

#include <juce_core/juce_core.h>

#include <cmath>

DrawnModel::DrawnModel (const std::atomic<float>& linkShapeValue)
    : linkShape (linkShapeValue)
{
    const auto curve = defaultCurve();
    for (size_t i = 0; i < curve.size(); ++i)
    {
        curveL[i].store (curve[i]);
        curveR[i].store (curve[i]);
    }
    for (size_t i = 0; i < pitchL.size(); ++i)
    {
        pitchL[i].store (0);
        pitchR[i].store (0);
    }
}

DrawnModel::Curve DrawnModel::defaultCurve()
{
    Curve curve {};
    for (int i = 0; i < qv::kCurvePoints; ++i)
    {
        const double x = i / (double) (qv::kCurvePoints - 1);
        // Both pieces give -7 dB at x = 0.2, so the curve has no jump there. It starts at 0 dB
        // (gain 1) and ends at -60 dB (gain 0.001).
        const double dB = x <= 0.2 ? -35.0 * x : -7.0 - 53.0 * (x - 0.2) / 0.8;
        curve[(size_t) i] = juce::jlimit (0.0f, 1.0f, (float) std::pow (10.0, dB / 20.0));
    }
    return curve;
}

void DrawnModel::setCurve (const Curve& values, int channel)
{
    auto storeInto = [&values] (std::array<std::atomic<float>, qv::kCurvePoints>& target)
    {
        for (size_t i = 0; i < values.size(); ++i)
            target[i].store (juce::jlimit (0.0f, 1.0f, values[i]));
    };

    // A negative channel passes both tests and writes both sides; a channel above 1 passes neither
    // and writes nothing.
    if (channel <= 0)
        storeInto (curveL);
    if (channel < 0 || channel == 1)
        storeInto (curveR);
}

void DrawnModel::setPitch (const Steps& steps, int channel)
{
    auto storeInto = [&steps] (std::array<std::atomic<int>, qv::kPitchSteps>& target)
    {
        for (size_t i = 0; i < steps.size(); ++i)
            target[i].store (qv::clampSemitones (steps[i]));
    };

    if (channel <= 0)
        storeInto (pitchL);
    if (channel < 0 || channel == 1)
        storeInto (pitchR);
}

DrawnData DrawnModel::snapshot() const
{
    // Read once, so a link switched during the copy cannot leave the right channel half linked.
    const bool linked = shapesLinked();
    DrawnData data;
    for (size_t i = 0; i < data.curveL.size(); ++i)
    {
        data.curveL[i] = curveL[i].load();
        // Copies the value already taken for the left instead of loading it again, so linked
        // channels match even during a concurrent edit.
        data.curveR[i] = linked ? data.curveL[i] : curveR[i].load();
    }
    for (size_t i = 0; i < data.pitchL.size(); ++i)
    {
        data.pitchL[i] = pitchL[i].load();
        data.pitchR[i] = linked ? data.pitchL[i] : pitchR[i].load();
    }
    return data;
}

DrawnData DrawnModel::stored() const
{
    DrawnData data;
    for (size_t i = 0; i < data.curveL.size(); ++i)
    {
        data.curveL[i] = curveL[i].load();
        data.curveR[i] = curveR[i].load();
    }
    for (size_t i = 0; i < data.pitchL.size(); ++i)
    {
        data.pitchL[i] = pitchL[i].load();
        data.pitchR[i] = pitchR[i].load();
    }
    return data;
}

void DrawnModel::store (const DrawnData& data)
{
    // Each side is written by its own number, so the right's own data is restored even while the
    // shapes are linked.
    setCurve (data.curveL, 0);
    setCurve (data.curveR, 1);
    setPitch (data.pitchL, 0);
    setPitch (data.pitchR, 1);
}
