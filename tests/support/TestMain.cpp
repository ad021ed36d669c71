#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
/** Editors read the user's own defaults (a window size chosen in ~/.config/Quorvel) and presets.
    The tests run in a home folder of their own, so that what a user chose never changes what
    they see, and nothing they save lands among the user's presets. */
std::string makePrivateHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string folder = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/quorvel-tests-XXXXXX";
    if (::mkdtemp (folder.data()) == nullptr)
        return {};
    ::setenv ("HOME", folder.c_str(), 1);
    // The user's presets too: a data folder set in the environment would be the user's own.
    ::setenv ("XDG_DATA_HOME", (folder + "/.local/share").c_str(), 1);
    return folder;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    int result = 0;
    {
        // Editors and some JUCE objects need the message manager; tests run on its thread.
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (! home.empty())
        juce::File (home).deleteRecursively();
    return result;
}
