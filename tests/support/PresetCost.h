#pragma once

#include "plugin/PluginProcessor.h"
#include "dsp/Plan.h"

#include <bitset>

/** What a block just processed cost, in repeat-blocks: a deterministic stand-in for CPU time
    that a test can hold a preset to (the benchmark BM_FactoryPreset measures the time itself).
    Each repeat the plan runs counts one; each pitch shifter that ran and each EQ band switched
    on count what they cost relative to a repeat, as measured with the processor benchmarks on
    the development machine; the fixed cost of the processor (mix, analysers, the stages that
    always run) counts kFixedUnits. */
namespace PresetCost
{
constexpr double kFixedUnits = 10.0;
constexpr double kShifterUnits = 6.0;
constexpr double kBandUnits = 0.5;

inline int planRepeats (const QuorvelProcessor& p)
{
    const auto setup = p.currentSetup();
    const auto shape = p.drawnSnapshot();
    const bool stacked = p.parameters().getRawParameterValue ("stackPitch")->load() > 0.5f;
    return qv::makePlan (setup.left, setup.right, setup.pingPong, setup.stereo, shape.curveL, setup.spreadMs, &shape.curveR,
                         &shape.pitchL, &shape.pitchR, stacked)
        .count;
}

inline int bandsOn (const QuorvelProcessor& p)
{
    int bands = 0;
    for (int stage = 0; stage < 2; ++stage)
    {
        if (p.parameters().getRawParameterValue (stage == 0 ? "preOn" : "postOn")->load() < 0.5f)
            continue;
        for (int band = 0; band < 6; ++band)
            bands += p.parameters().getRawParameterValue (QuorvelProcessor::eqParamId (stage, band, "On"))->load() > 0.5f ? 1 : 0;
    }
    return bands;
}

/** The units of the block the processor ran last. */
inline double ofLastBlock (QuorvelProcessor& p)
{
    const auto shifters = std::bitset<64> (p.engine().getShiftersRun()).count();
    return kFixedUnits + planRepeats (p) + kShifterUnits * (double) shifters + kBandUnits * bandsOn (p);
}
} // namespace PresetCost
