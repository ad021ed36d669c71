#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <vector>

/** The factory presets as recipes: a name, a category and what to set on a new instance. */
namespace FactoryRecipes
{
struct Recipe
{
    juce::String name, category;
    std::function<void (QuorvelProcessor&)> make;
};

std::vector<Recipe> all();

/** "03_dub_throw.quorvelpreset": the bank is in file-name order. */
juce::String fileName (int index, const juce::String& name);

/** The preset file of a recipe made on a new instance. */
juce::String presetText (const Recipe&);
} // namespace FactoryRecipes
