#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads a plug-in bundle (.vst3 or .lv2) from its path, as a DAW would. */
class PluginHost
{
public:
    PluginHost();

    /** Returns the instance, or null with the reason in `error`. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    juce::AudioPluginFormatManager formats;
};
