#pragma once

#include "dsp/Constants.h"

#include <juce_core/juce_core.h>

#include <array>

/** The drawn data of both channels: repeat curves and pitch steps. */
struct DrawnData
{
    std::array<float, qv::kCurvePoints> curveL {}, curveR {};
    std::array<int, qv::kPitchSteps> pitchL {}, pitchR {};

    bool operator== (const DrawnData& other) const
    {
        return curveL == other.curveL && curveR == other.curveR && pitchL == other.pitchL && pitchR == other.pitchR;
    }
    bool operator!= (const DrawnData& other) const { return ! operator== (other); }
};
