// quorvel-lv2-turtle BUNDLE BINARY MINOR MICRO: writes the LV2 bundle's manifest.ttl and
// dsp.ttl from the processor's parameters (see Lv2Turtle.h). Runs at build time, before the
// plug-in binary is linked into the bundle.
#include "Lv2Turtle.h"

#include <cstdio>


int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: quorvel-lv2-turtle BUNDLE BINARY MINOR MICRO\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const Lv2PortTable table (*processor);

    lv2turtle::Project project;
    project.uri = JucePlugin_LV2URI;
    project.name = processor->getName();
    project.binary = argv[2];
    project.licence = "https://spdx.org/licenses/GPL-3.0-or-later";
    project.maintainer = JucePlugin_Manufacturer;
    project.minorVersion = juce::String (argv[3]).getIntValue();
    project.microVersion = juce::String (argv[4]).getIntValue();

    if (! bundle.createDirectory()
        || ! bundle.getChildFile ("manifest.ttl").replaceWithText (lv2turtle::manifest (project), false, false, "\n")
        || ! bundle.getChildFile ("dsp.ttl").replaceWithText (lv2turtle::plugin (project, table), false, false, "\n"))
    {
        std::fprintf (stderr, "quorvel-lv2-turtle: cannot write into %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
