// quorvel-preset-writer: writes the factory bank's readable preset files (presets/factory) from
// the recipes in FactoryRecipes.cpp. Run by hand after changing a recipe; the files it writes are
// what the plug-in compiles in.

#include "FactoryRecipes.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 2)
    {
        std::fputs ("usage: quorvel-preset-writer OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "quorvel-preset-writer: cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.quorvelpreset"))
        old.deleteFile();

    const auto recipes = FactoryRecipes::all();
    for (size_t i = 0; i < recipes.size(); ++i)
    {
        const auto file = folder.getChildFile (FactoryRecipes::fileName ((int) i, recipes[i].name));
        if (! file.replaceWithText (FactoryRecipes::presetText (recipes[i]), false, false, "\n"))
        {
            std::fprintf (stderr, "quorvel-preset-writer: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%s\n", file.getFileName().toRawUTF8());
    }
    return 0;
}
