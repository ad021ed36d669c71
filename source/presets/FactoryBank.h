#pragma once

#include "presets/Preset.h"

#include <vector>

/** The presets that come with Quorvel, in program order: the readable files of presets/factory,
    compiled in. The first is the sound of a new instance. */
namespace FactoryBank
{
const std::vector<Preset>& presets();

/** The index of the preset with this name (exactly), or -1. */
int indexOf (const juce::String& name);
} // namespace FactoryBank
