#include "presets/FactoryBank.h"

#include "presets/FactoryPresetFiles.h"
#include "presets/PresetFile.h"

namespace
{
std::vector<Preset> readBank()
{
    // The files are named for their place in the bank ("03_dub_throw.quorvelpreset") and come in
    // that order.
    std::vector<Preset> bank;
    for (int i = 0; i < FactoryPresetFiles::count; ++i)
    {
        const auto& file = FactoryPresetFiles::files[i];
        Preset preset;
        if (PresetFile::parse (file.data, file.size, preset).wasOk())
            bank.push_back (std::move (preset));
        else
            jassertfalse;  // a file in presets/factory that the format refuses; the bank's test names it
    }
    return bank;
}
} // namespace

namespace FactoryBank
{
const std::vector<Preset>& presets()
{
    static const std::vector<Preset> bank = readBank();
    return bank;
}

int indexOf (const juce::String& name)
{
    const auto& bank = presets();
    for (size_t i = 0; i < bank.size(); ++i)
        if (bank[i].name == name)
            return (int) i;
    return -1;
}
} // namespace FactoryBank
