// quorvel-lv2-turtle BUNDLE BINARY MINOR MICRO: writes the LV2 bundle's manifest.ttl and
// dsp.ttl from the processor's parameters, and one file in presets/ per program of the factory
// bank (see Lv2Turtle.h). Runs at build time, before the plug-in binary is linked into the bundle.
#include "Lv2Turtle.h"

#include "lv2/Lv2StateBridge.h"

#include <cstdio>

namespace
{
/** "Tape Slapback" -> "tape_slapback". */
juce::String fileStem (const juce::String& name)
{
    juce::String stem;
    // Anything but an ASCII letter or digit becomes one underscore, as the stem goes into both a
    // URI and a file name. The test against 128 is needed because isLetterOrDigit also accepts
    // accented letters.
    for (const auto c : name.toLowerCase())
        stem << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : juce::String ("_"));
    return stem;
}

/** Every program as a preset: the parameter ports' plain values and the state it loads. */
std::vector<lv2turtle::Preset> factoryPresets (const lv2turtle::Project& project, const Lv2PortTable& table)
{
    std::vector<lv2turtle::Preset> presets;
    // This instance only tells how many programs there are.
    std::unique_ptr<juce::AudioProcessor> probe (createPluginFilter());
    for (int i = 0; i < probe->getNumPrograms(); ++i)
    {
        // A new instance for each program keeps settings of the one before from leaking into its
        // values or state. The program is selected before either is read, so the two agree.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        processor->setCurrentProgram (i);
        const auto& parameters = processor->getParameters();

        lv2turtle::Preset preset;
        preset.label = processor->getProgramName (i);
        // The number keeps stems distinct even when two names reduce to the same text: program 1,
        // Tape Slapback, gives 01_tape_slapback.
        const auto stem = juce::String (i).paddedLeft ('0', 2) + "_" + fileStem (preset.label);
        preset.uri = project.uri + "/presets/" + stem;
        preset.file = "presets/" + stem + ".ttl";
        for (const auto& port : table.ports())
            if (port.kind == Lv2PortTable::Kind::parameter)
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[port.parameterIndex]))
                    preset.ports.emplace_back (port.symbol, ranged->convertFrom0to1 (ranged->getValue()));

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        preset.stateKey = Lv2StateBridge::stateKey();
        // This is JUCE's own encoding, with the byte count in front, so it has to be read back
        // with fromBase64Encoding.
        preset.stateText = state.toBase64Encoding();
        presets.push_back (std::move (preset));
    }
    return presets;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: quorvel-lv2-turtle BUNDLE BINARY MINOR MICRO\n");
        return 2;
    }

    // Declared before the processors so that JUCE is shut down only after they are gone.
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

    const auto presets = factoryPresets (project, table);
    const auto presetFolder = bundle.getChildFile ("presets");
    // Files of programs since renamed or removed would otherwise stay in the bundle.
    presetFolder.deleteRecursively();
    // The chain stops at the first failure, and the loop below then writes nothing more. The files
    // are UTF-8 without a byte order mark, with plain line feeds on any platform.
    bool written = bundle.createDirectory() && presetFolder.createDirectory()
                   && bundle.getChildFile ("manifest.ttl").replaceWithText (lv2turtle::manifest (project, presets), false, false, "\n")
                   && bundle.getChildFile ("dsp.ttl").replaceWithText (lv2turtle::plugin (project, table, Lv2StateBridge::stateKey()), false, false, "\n");
    for (const auto& preset : presets)
        written = written && bundle.getChildFile (preset.file).replaceWithText (lv2turtle::preset (project, preset), false, false, "\n");
    if (! written)
    {
        std::fprintf (stderr, "quorvel-lv2-turtle: cannot write into %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
