#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Figures of a hosted instance as a DAW's user meets them: time inside processBlock and the
    process's resident memory. */
namespace measurements
{
/** quorvel-host speed BUNDLE noise|silence [heavy|pitch49|STATE]: three runs of 10 s at 48 kHz in blocks of
    512, noise (-12 dBFS peak) or silence in; prints each run's real-time factor (audio seconds
    per second spent inside processBlock) and its slowest 0.1 % block as a share of the block's
    duration. */
int speed (juce::AudioPluginInstance& p, const juce::StringArray& args);

/** quorvel-host memory BUNDLE RATE [heavy|pitch49|STATE]: prepares at RATE, plays 3 s of noise and prints the
    process's resident memory (VmRSS) in MB. */
int memory (juce::AudioPluginInstance& p, const juce::StringArray& args);
} // namespace measurements
