/*
 * Exercises a folder of user presets on the real file system: saving, listing, loading, renaming
 * and removing, then damaged files, refused names, folders that cannot be written and the default
 * location. The fixture gives each test its own temporary place with a UserPresets over a folder
 * inside it, which first exists once something is saved. Presets are made from fresh processors
 * that differ only in the mix parameter, so the state text tells which preset was loaded. The
 * default folder test works without the fixture, as it changes an environment variable and has to
 * restore it.
 */
#include "HostileStates.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetFile.h"
#include "presets/UserPresets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
// The members depend on each other in this order: folder is built from place, and presets from
// folder. Reordering them would use a member before it is constructed.
struct UserPresetsTest : ::testing::Test
{
    // TemporaryFile only picks an unused path and creates nothing, so a test can turn that path
    // into a directory or an ordinary file.
    juce::TemporaryFile place;
    juce::File folder = place.getFile().getChildFile ("Presets");
    UserPresets presets { folder };

    static Preset presetOf (QuorvelProcessor& processor, const juce::String& name)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return PresetFile::fromStateBlock (block, name, "User");
    }

    // Each call starts from a new processor, so equal mix values give equal state texts. The tests
    // rely on this when they build the expected state a second time with an empty name.
    static Preset presetWithMix (float mix, const juce::String& name)
    {
        QuorvelProcessor processor;
        auto* parameter = processor.parameters().getParameter ("mix");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (mix));
        return presetOf (processor, name);
    }

    // Runs even when an ASSERT has ended the test early. The mode is restored before the delete,
    // because entries cannot be removed from a directory without write permission.
    void TearDown() override
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        place.getFile().deleteRecursively();
    }
};

const Preset kUntouched { "untouched", "c", "<untouched/>" };
} // namespace

TEST_F (UserPresetsTest, SaveListLoadRenameAndDelete)
{
    EXPECT_TRUE (presets.list().isEmpty());  // the folder does not exist yet
    ASSERT_TRUE (presets.save (presetWithMix (20.0f, "Slap 10")).wasOk());
    ASSERT_TRUE (presets.save (presetWithMix (30.0f, "slap 9")).wasOk());
    ASSERT_TRUE (presets.save (presetWithMix (40.0f, "Wash")).wasOk());
    EXPECT_TRUE (folder.getChildFile ("Wash.quorvelpreset").existsAsFile());
    // The order ignores case and compares digits as numbers. Plain character order would put "Slap
    // 10" first, both because 'S' sorts before 's' and because '1' sorts before '9'.
    EXPECT_EQ (presets.list(), juce::StringArray ({ "slap 9", "Slap 10", "Wash" }));

    Preset loaded;
    ASSERT_TRUE (presets.load ("Wash", loaded).wasOk());
    EXPECT_EQ (loaded.name, "Wash");
    EXPECT_EQ (loaded.stateXml, presetWithMix (40.0f, "").stateXml);

    // Saving under a taken name replaces that preset.
    ASSERT_TRUE (presets.save (presetWithMix (50.0f, "Wash")).wasOk());
    ASSERT_TRUE (presets.load ("Wash", loaded).wasOk());
    EXPECT_EQ (loaded.stateXml, presetWithMix (50.0f, "").stateXml);

    ASSERT_TRUE (presets.rename ("Wash", "Wide wash").wasOk());
    // The old name must be gone from the list, so a rename may not leave a copy behind.
    EXPECT_EQ (presets.list(), juce::StringArray ({ "slap 9", "Slap 10", "Wide wash" }));
    ASSERT_TRUE (presets.load ("Wide wash", loaded).wasOk());
    EXPECT_EQ (loaded.stateXml, presetWithMix (50.0f, "").stateXml);
    // The name inside the file follows its file's.
    EXPECT_TRUE (presets.fileFor ("Wide wash").loadFileAsString().contains ("name=\"Wide wash\""));

    // A change of case alone, and a rename onto a taken name.
    ASSERT_TRUE (presets.rename ("Wide wash", "WIDE WASH").wasOk());
    // The new name differs from the old one only in case, so the check for a taken name must not
    // stop the preset because of itself.
    EXPECT_EQ (presets.list(), juce::StringArray ({ "slap 9", "Slap 10", "WIDE WASH" }));
    const auto taken = presets.rename ("WIDE WASH", "Slap 10");
    EXPECT_TRUE (taken.getErrorMessage().contains ("already")) << taken.getErrorMessage();
    // The refused rename must leave its target alone: the state still has mix 20, not the 50 of
    // the preset that was to be renamed.
    ASSERT_TRUE (presets.load ("Slap 10", loaded).wasOk());
    EXPECT_EQ (loaded.stateXml, presetWithMix (20.0f, "").stateXml);

    ASSERT_TRUE (presets.remove ("slap 9").wasOk());
    EXPECT_EQ (presets.list(), juce::StringArray ({ "Slap 10", "WIDE WASH" }));
    // Removing a preset that is already gone is a failure, not a silent success.
    EXPECT_TRUE (presets.remove ("slap 9").failed());
    EXPECT_TRUE (presets.load ("slap 9", loaded).getErrorMessage().contains ("no preset"));
}

TEST_F (UserPresetsTest, BadFilesAreRefusedWithTheStateUntouchedAndTheOthersStillListed)
{
    ASSERT_TRUE (presets.save (presetWithMix (20.0f, "Good")).wasOk());
    const auto good = presets.fileFor ("Good").loadFileAsString().toStdString();

    // Each file is wrong in its own way. Cutting 40 characters takes the closing root tag with it.
    // The oversized file is the good one followed by spaces, which XML allows after the root, so
    // only its length is at fault.
    const struct
    {
        const char* name;
        std::string text;
        const char* message;
    } files[] {
        { "Damaged", good.substr (0, good.size() - 40), "damaged" },
        { "Oversized", good + std::string (StateTextCheck::kMaxBytes, ' '), "too large" },
        { "Hostile", "<QuorvelPreset formatVersion=\"1\">" + HostileStates::deep (30000) + "</QuorvelPreset>", "damaged" },
        { "Future", "<QuorvelPreset formatVersion=\"7\"><Quorvel/></QuorvelPreset>", "newer version" },
        { "Latin-1", "<QuorvelPreset formatVersion=\"1\" name=\"Caf\xe9\"><Quorvel/></QuorvelPreset>", "UTF-8" },
    };
    // The bytes go straight to disk through fileFor, since save takes a Preset and not raw file
    // text.
    for (const auto& f : files)
        ASSERT_TRUE (presets.fileFor (f.name).replaceWithData (f.text.data(), f.text.size()));

    // Listing does not depend on the content: the five bad files appear beside the good one, in
    // order.
    EXPECT_EQ (presets.list(), juce::StringArray ({ "Damaged", "Future", "Good", "Hostile", "Latin-1", "Oversized" }));

    QuorvelProcessor processor;
    juce::MemoryBlock before;
    processor.getStateInformation (before);
    for (const auto& f : files)
    {
        // Filled again in each round, so a write by one load cannot hide behind the next.
        Preset out = kUntouched;
        const auto result = presets.load (f.name, out);
        ASSERT_TRUE (result.failed()) << f.name;
        // The message must name the preset as well as the reason.
        EXPECT_TRUE (result.getErrorMessage().contains (f.name)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().containsIgnoreCase (f.message)) << result.getErrorMessage();
        EXPECT_EQ (out.stateXml, kUntouched.stateXml) << f.name;
        EXPECT_EQ (out.name, kUntouched.name) << f.name;
        // Renaming a bad file refuses the same way.
        EXPECT_TRUE (presets.rename (f.name, juce::String (f.name) + " 2").failed()) << f.name;
    }
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);

    Preset out;
    EXPECT_TRUE (presets.load ("Good", out).wasOk());
}

TEST_F (UserPresetsTest, UnsafeNamesAreRefused)
{
    // Covers blank names, spaces at either end, path separators, leading dots, characters Windows
    // forbids, a control character, and Windows device names in either case, also with an
    // extension.
    for (const auto* name : { "", "   ", " lead", "trail ", "a/b", "..", ".hidden", "../escape", "a\\b", "what?", "x:y",
                              "tab\there", "CON", "com1", "lpt9.txt" })
    {
        const auto result = presets.save (presetWithMix (20.0f, name));
        EXPECT_TRUE (result.failed()) << name;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << name;
        EXPECT_TRUE (presets.rename ("anything", name).failed()) << name;
    }
    // A name of 101 characters is already too long.
    EXPECT_TRUE (presets.save (presetWithMix (20.0f, juce::String::repeatedString ("a", 101))).failed());
    // From the folder Presets, "../escape" would lead to this path in its parent, so a file here
    // would mean the name had left the folder. The empty list below shows that nothing landed
    // inside it either.
    EXPECT_FALSE (place.getFile().getChildFile ("escape.quorvelpreset").exists());
    EXPECT_TRUE (presets.list().isEmpty());

    // Names a musician gives are fine, in any script.
    for (const auto* name : { "Dub throw (dark) #2", "\xc3\x89" "cho \xc3\xa0 l'ancienne", "CONSOLE" })
        EXPECT_TRUE (presets.save (presetWithMix (20.0f, juce::CharPointer_UTF8 (name))).wasOk()) << name;
    // "CONSOLE" counts among the three: it merely begins with the device name CON.
    EXPECT_EQ (presets.list().size(), 3);
}

TEST_F (UserPresetsTest, AFolderThatCannotBeWrittenOrCreatedSaysSo)
{
    // The folder's place is a file: it cannot be created.
    ASSERT_TRUE (place.getFile().replaceWithText ("in the way"));
    auto result = presets.save (presetWithMix (20.0f, "Any"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (folder.getFullPathName())) << result.getErrorMessage();
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot be created")) << result.getErrorMessage();
    // The blocking file has to go, or the next save could not create the folder either.
    ASSERT_TRUE (place.getFile().deleteFile());

    // A read-only folder keeps what it has. The superuser writes into any folder whatever its
    // mode, so there the folder is one no one can write to.
    ASSERT_TRUE (presets.save (presetWithMix (20.0f, "Kept")).wasOk());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    // Creating a probe file shows whether the mode is enforced for this user. It fails for an
    // ordinary user, so modeHolds is true; for the superuser it succeeds, and the test turns to a
    // folder under /proc instead.
    const bool modeHolds = ! folder.getChildFile ("probe").create().wasOk();
    folder.getChildFile ("probe").deleteFile();
    const UserPresets readOnly (modeHolds ? folder : juce::File ("/proc/self"));

    result = readOnly.save (presetWithMix (30.0f, "Any"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("read-only")) << result.getErrorMessage();
    EXPECT_TRUE (result.getErrorMessage().contains (readOnly.folder().getFullPathName())) << result.getErrorMessage();
    // Mode 0555 still allows reading, so listing and loading go on working after the refused save.
    EXPECT_EQ (presets.list(), juce::StringArray ({ "Kept" }));
    Preset kept;
    EXPECT_TRUE (presets.load ("Kept", kept).wasOk());
}

TEST (UserPresetsFolder, FollowsXdgDataHome)
{
    const auto* previous = std::getenv ("XDG_DATA_HOME");
    // Copied now, because the pointer from getenv may no longer hold the old text once setenv has
    // run.
    const juce::String saved = previous != nullptr ? juce::String (previous) : juce::String();

    juce::TemporaryFile dataHome;
    ::setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (UserPresets::defaultFolder(), dataHome.getFile().getChildFile ("Quorvel/Presets"));

    // A relative path is to be ignored, and so is an empty one.
    for (const auto* ignored : { "relative/data", "" })
    {
        ::setenv ("XDG_DATA_HOME", ignored, 1);
        // Both values must give the fallback under the home directory, as if the variable were
        // unset.
        EXPECT_EQ (UserPresets::defaultFolder(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Quorvel/Presets"));
    }

    // The first save creates the folder and its parents.
    ::setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
    // Built only after the variable points at the temporary place again, so that the save below
    // does not reach the user's real presets.
    UserPresets presets;
    EXPECT_TRUE (presets.save ({ "First", "User", "<Quorvel/>" }).wasOk());
    EXPECT_TRUE (dataHome.getFile().getChildFile ("Quorvel/Presets/First.quorvelpreset").existsAsFile());
    dataHome.getFile().deleteRecursively();

    // Only the null check uses the old pointer; the text comes from the copy. Null means the
    // variable was unset, which differs from set but empty, so it is unset again.
    if (previous != nullptr)
        ::setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}
