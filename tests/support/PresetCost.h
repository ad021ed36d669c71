#pragma once

#include "plugin/PluginProcessor.h"
#include "dsp/Plan.h"

#include <algorithm>
#include <cmath>

/** What a block just processed cost, in units of about 2 µs of one core at 48 kHz in blocks of
    512: a deterministic stand-in for CPU time that a test can hold a preset to. The weights come
    from the benchmark BM_FactoryPreset (which measures the time itself) on the development
    machine, and lean to the high side: the processor's fixed cost; per repeat one unit, one more
    through the Tape or Analog machine and two more with the colour blend (a second machine); per
    pitch shifter that ran ten units times its transposition ratio (a shifter up an octave
    handles twice the samples); the imager; half a unit per EQ band switched on. */
namespace PresetCost
{
constexpr double kFixedUnits = 22.0;
constexpr double kRepeatUnits = 1.0, kMachineUnits = 1.0, kColourUnits = 2.0;
constexpr double kShifterUnits = 10.0;
constexpr double kImagerUnits = 20.0;
constexpr double kBandUnits = 0.5;

inline float raw (const QuorvelProcessor& p, const char* id) { return p.parameters().getRawParameterValue (id)->load(); }

inline qv::Plan plan (const QuorvelProcessor& p)
{
    const auto setup = p.currentSetup();
    const auto shape = p.drawnSnapshot();
    return qv::makePlan (setup.left, setup.right, setup.pingPong, setup.stereo, shape.curveL, setup.spreadMs, &shape.curveR,
                         &shape.pitchL, &shape.pitchR, raw (p, "stackPitch") > 0.5f);
}

inline int bandsOn (const QuorvelProcessor& p)
{
    int bands = 0;
    for (int stage = 0; stage < 2; ++stage)
    {
        if (raw (p, stage == 0 ? "preOn" : "postOn") < 0.5f)
            continue;
        for (int band = 0; band < 6; ++band)
            bands += raw (p, QuorvelProcessor::eqParamId (stage, band, "On").toRawUTF8()) > 0.5f ? 1 : 0;
    }
    return bands;
}

/** The units of the block the processor ran last. */
inline double ofLastBlock (QuorvelProcessor& p)
{
    const bool machine = juce::roundToInt (raw (p, "mode")) != 2;
    const bool colour = raw (p, "color") > 0.0f;
    double units = kFixedUnits + plan (p).count * (kRepeatUnits + (machine ? kMachineUnits : 0.0) + (colour ? kColourUnits : 0.0));

    const auto run = p.engine().getShiftersRun();
    for (int s = 0; s < 64; ++s)
        if ((run >> s) & 1u)
            units += kShifterUnits * std::max (1.0, std::pow (2.0, (s + qv::kMinSemitones) / 12.0));

    if (raw (p, "imager") > 0.5f && juce::roundToInt (raw (p, "spread")) == 0)
        units += kImagerUnits;
    return units + kBandUnits * bandsOn (p);
}
} // namespace PresetCost
