// quorvel-lv2-description BUNDLE: mends the description JUCE's LV2 helper has just written into
// the built LV2 bundle (see Lv2Description.h). Runs after every link of the LV2 plug-in; exits 1,
// failing the build, when the generated text is not in the form it knows.
#include "Lv2Description.h"
#include "plugin/PluginProcessor.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: quorvel-lv2-description BUNDLE\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    QuorvelProcessor processor;

    struct Mended
    {
        juce::File file;
        lv2description::Result result;
    };
    const auto dsp = bundle.getChildFile ("dsp.ttl");
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const Mended mended[] { { dsp, lv2description::rewriteDsp (dsp.loadFileAsString(), processor) },
                            { manifest, lv2description::rewriteManifest (manifest.loadFileAsString(), processor) } };

    // Both are checked before either is written, so that a refused bundle is left as generated.
    bool ok = true;
    for (const auto& [file, result] : mended)
    {
        if (result.error.isNotEmpty())
        {
            std::fprintf (stderr, "quorvel-lv2-description: %s: %s\n", file.getFullPathName().toRawUTF8(), result.error.toRawUTF8());
            ok = false;
        }
    }
    for (const auto& [file, result] : mended)
    {
        if (ok && ! file.replaceWithText (result.text, false, false, "\n"))
        {
            std::fprintf (stderr, "quorvel-lv2-description: cannot write %s\n", file.getFullPathName().toRawUTF8());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
