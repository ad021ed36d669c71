#include "PluginHost.h"

#include <link.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace
{
juce::File realPathOf (const juce::File& file)
{
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return file;
    const juce::File result (juce::CharPointer_UTF8 { resolved });
    std::free (resolved);
    return result;
}

/** Sets an environment variable for as long as it lives, then restores the old value. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* nameIn, const juce::String& value) : name (nameIn)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};
} // namespace

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

PluginHost::PrivateHome::~PrivateHome()
{
    if (folder != juce::File())
        folder.deleteRecursively (false);
}

juce::String PluginHost::lv2PluginUri (const juce::File& bundle, juce::String& error)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
    {
        error = "no manifest.ttl in " + bundle.getFullPathName();
        return {};
    }

    // A subject written as a full IRI, typed as an LV2 plug-in: the form every LV2 tool writes
    // in a manifest, and the one JUCE's LV2 helper writes.
    static const std::regex pluginSubject (
        R"(<([A-Za-z][A-Za-z0-9+.\-]*:[^<>\s]*)>\s+a\s+(lv2:Plugin|<http://lv2plug\.in/ns/lv2core#Plugin>)\s*[;.,])");
    const auto text = manifest.loadFileAsString().toStdString();
    juce::StringArray uris;
    for (std::sregex_iterator it (text.begin(), text.end(), pluginSubject), end; it != end; ++it)
        uris.addIfNotAlreadyThere ((*it)[1].str());

    if (uris.size() != 1)
    {
        error = manifest.getFullPathName() + (uris.isEmpty() ? " declares no plug-in"
                                                             : " declares " + juce::String (uris.size()) + " plug-ins: "
                                                                   + uris.joinIntoString (", "));
        return {};
    }
    return uris[0];
}

juce::File PluginHost::binaryLoadedFrom (const juce::File& bundle)
{
    juce::StringArray loaded;
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* names)
                     {
                         if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                             static_cast<juce::StringArray*> (names)->add (juce::CharPointer_UTF8 { info->dlpi_name });
                         return 0;
                     },
                     &loaded);

    const auto folder = realPathOf (bundle);
    for (const auto& name : loaded)
        if (const auto binary = realPathOf (juce::File (name)); binary.isAChildOf (folder))
            return binary;
    return {};
}

juce::AudioPluginFormat* PluginHost::vst3Format()
{
    for (auto* format : formats.getFormats())
        if (format->getName() == "VST3")
            return format;
    return nullptr;
}

juce::AudioPluginFormat* PluginHost::lv2FormatSeeing (const juce::File& bundle, juce::String& error)
{
    auto& home = privateHome.folder;
    if (home == juce::File())
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvel-host-home", {});

    const auto folder = home.getChildFile (".lv2");
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return nullptr;
    }

    // One link per bundle; two bundles of the same name get links of different names.
    const auto target = realPathOf (bundle);
    auto link = folder.getChildFile (bundle.getFileName());
    for (int i = 2; link.isSymbolicLink() && realPathOf (link) != target; ++i)
        link = folder.getChildFile (bundle.getFileNameWithoutExtension() + "-" + juce::String (i) + ".lv2");
    if (! link.isSymbolicLink() && ! target.createSymbolicLink (link, false))
    {
        error = "cannot link " + target.getFullPathName() + " from " + link.getFullPathName();
        return nullptr;
    }

    if (lv2 == nullptr)
    {
        // The format scans ~/.lv2 before the system's folders as it is created, and the first
        // bundle found for a URI wins, so ~/.lv2 must be the private folder at that moment.
        const ScopedEnvironmentVariable homeVariable ("HOME", home.getFullPathName());
        lv2 = new juce::LV2PluginFormat();
        formats.addFormat (lv2);
    }
    else
    {
        lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
    }
    return lv2;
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
    if (bundle.hasFileExtension ("lv2"))
    {
        const auto uri = lv2PluginUri (bundle, error);
        if (uri.isEmpty())
            return nullptr;
        auto* format = lv2FormatSeeing (bundle, error);
        if (format == nullptr)
            return nullptr;
        format->findAllTypesForFile (found, uri);
    }
    else
    {
        vst3Format()->findAllTypesForFile (found, bundle.getFullPathName());
    }

    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
    if (instance != nullptr && binaryLoadedFrom (bundle) == juce::File())
    {
        // Only a copy of the same plug-in elsewhere can get here: for LV2, a newer version of it
        // in a system folder, which the LV2 host prefers to the bundle it was given.
        error = "the host loaded " + found.getFirst()->name + " from somewhere other than " + bundle.getFullPathName();
        return nullptr;
    }
    return instance;
}
