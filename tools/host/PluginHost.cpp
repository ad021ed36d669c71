#include "PluginHost.h"

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                            juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    const bool isLv2 = bundle.hasFileExtension ("lv2");

    for (auto* format : formats.getFormats())
    {
        if (isLv2 != (format->getName() == "LV2"))
            continue;

        if (isLv2)
        {
            // LV2 plug-ins are known by URI once their bundle's folder has been searched.
            for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
                format->findAllTypesForFile (found, uri);
        }
        else
        {
            format->findAllTypesForFile (found, bundle.getFullPathName());
        }
    }

    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    return formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
}
