#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads a plug-in bundle (.vst3 or .lv2) from its path, as a DAW would, and only that bundle:
    other plug-ins on the machine and other copies of the same plug-in are never taken instead.

    JUCE's LV2 host scans fixed folders (~/.lv2 first, then the system's) when its format is
    created and keeps the first bundle it meets for each URI. So the LV2 format is created with
    HOME pointing at a private folder whose .lv2 holds only links to the bundles this host was
    given, and the plug-in is picked by the URI that the bundle's own manifest names. Either
    format's load is then checked against the shared objects the process really mapped. */
class PluginHost
{
    /** The private HOME, deleted with the links in it (never what they point at) once the
        formats have gone: it is declared before them. */
    struct PrivateHome
    {
        ~PrivateHome();
        juce::File folder;
    } privateHome;

public:
    PluginHost();

    /** Returns the instance, or null with the reason in `error`. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** The URI of the one plug-in that an LV2 bundle's manifest.ttl declares; empty, with the
        reason in `error`, when there is none or more than one. */
    static juce::String lv2PluginUri (const juce::File& bundle, juce::String& error);

    /** The shared object this process has loaded from inside `bundle`, or a null File. */
    static juce::File binaryLoadedFrom (const juce::File& bundle);

    juce::AudioPluginFormatManager formats;

private:
    juce::AudioPluginFormat* lv2FormatSeeing (const juce::File& bundle, juce::String& error);
    juce::AudioPluginFormat* vst3Format();

    juce::AudioPluginFormat* lv2 = nullptr;
};
