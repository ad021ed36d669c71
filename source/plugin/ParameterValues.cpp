/*
 * Resolves the IDs registered by createLayout into pointers to live values, so the state must
 * already hold its parameters when the constructor runs. The 23 single values get a member each,
 * the 72 EQ fields one flat array.
 */
#include "plugin/ParameterValues.h"

#include "plugin/PluginProcessor.h"

ParameterValues::ParameterValues (juce::AudioProcessorValueTreeState& apvts)
{
    auto raw = [&apvts] (const juce::String& id)
    {
        auto* p = apvts.getRawParameterValue (id);
        // The state returns null for an unknown ID; a debug build stops here.
        jassert (p != nullptr);
        return p;
    };

    mode = raw (pid::mode);
    sync = raw (pid::sync);
    timing = raw (pid::timing);
    linkTime = raw (pid::linkTime);
    linkFeedback = raw (pid::linkFeedback);
    linkShape = raw (pid::linkShape);
    timeL = raw (pid::timeL);
    divisionL = raw (pid::divisionL);
    repeatsL = raw (pid::repeatsL);
    timeR = raw (pid::timeR);
    divisionR = raw (pid::divisionR);
    repeatsR = raw (pid::repeatsR);
    pingPong = raw (pid::pingPong);
    color = raw (pid::color);
    width = raw (pid::width);
    spread = raw (pid::spread);
    imager = raw (pid::imager);
    stackPitch = raw (pid::stackPitch);
    drive = raw (pid::drive);
    preOn = raw (pid::preOn);
    postOn = raw (pid::postOn);
    duck = raw (pid::duck);
    mix = raw (pid::mix);

    // The slot is stage * 36 + band * 6 + field, so the first post band's "Freq" lands at 38.
    size_t k = 0;
    for (int stage = 0; stage < 2; ++stage)
        for (int band = 0; band < eqpid::kBands; ++band)
            for (const auto* suffix : eqpid::suffixes)
                eq[k++] = raw (QuorvelProcessor::eqParamId (stage, band, suffix));
}
