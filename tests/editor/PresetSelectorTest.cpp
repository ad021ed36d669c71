/*
 * The tests work the preset bar as a user would: they run the actions of its menu, answer its
 * dialog by button text, and then check the name shown, the parameters and the files on disk. Each
 * test starts from an empty user folder and fills it by saving through the dialog, by a helper
 * that saves from a second processor, or by writing raw text. The name shown is read after a tick
 * of the editor, and a menu describes only the moment it was built, so it is built again after a
 * change.
 */
#include "EditorTestSupport.h"

#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

namespace
{
// These must equal the menu's own texts exactly, as items are found by comparing whole strings.
// The escaped bytes go through `CharPointer_UTF8` so that JUCE reads them as UTF-8.
const juce::String kSaveAs (juce::CharPointer_UTF8 ("Save as\xe2\x80\xa6"));
const juce::String kRename (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6"));
const juce::String kDelete (juce::CharPointer_UTF8 ("Delete\xe2\x80\xa6"));

struct PresetSelectorTest : EditorFixtureBase, ::testing::Test
{
    // Both references are taken from the editor, which exists by then because base classes are
    // constructed before members.
    PresetSelector& selector = editor->presetSelector;
    PresetDialog& dialog = editor->presetDialog;
    UserPresets user;

    // The folder is emptied at both ends, so presets left by an interrupted run cannot upset the
    // tests that compare the full list or count the entries.
    PresetSelectorTest() { user.folder().deleteRecursively(); }
    ~PresetSelectorTest() override { user.folder().deleteRecursively(); }

    // Ticks before reading, so a test can change a parameter and check the text at once.
    juce::String shown()
    {
        tick();
        return selector.shownText();
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** A user preset with the given mix, written straight into the folder. */
    void addUserPreset (const juce::String& name, float mix)
    {
        // A processor of its own supplies the state, so saving the file leaves the tested
        // processor's sound, undo history and current preset alone.
        QuorvelProcessor other;
        auto* p = other.parameters().getParameter ("mix");
        // `setValueNotifyingHost` takes the normalised 0 to 1 value, so the mix in its own units
        // is converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (mix));
        juce::MemoryBlock block;
        other.getStateInformation (block);
        ASSERT_TRUE (user.save (PresetFile::fromStateBlock (block, name, "User")).wasOk());
    }

    /** The menu item with this text, searched through the submenus too. */
    static const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        // `true` makes the iterator go down into submenus. The returned pointer refers to an item
        // inside `menu`, so it is valid only while that menu lives; the first match wins when two
        // items share a text.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    }

    // Runs the item's action directly, without opening a popup. The menu is built anew on each
    // call, so enabled states are current, and it is held in a local because `item` points into
    // it. A failed assertion returns from this helper only, not from the calling test.
    void choose (const juce::String& text)
    {
        const auto menu = selector.makeMenu();
        const auto* item = findItem (menu, text);
        ASSERT_NE (item, nullptr) << text;
        ASSERT_TRUE (item->isEnabled) << text;
        ASSERT_TRUE (item->action != nullptr) << text;
        item->action();
    }
};
} // namespace

TEST_F (PresetSelectorTest, ShowsTheNameAndMarksAnyChange)
{
    const auto& bank = FactoryBank::presets();
    // The test needs two different presets, `bank[0]` and `bank[1]`.
    ASSERT_GE (bank.size(), 2u);
    EXPECT_EQ (shown(), PresetSelector::kNoPreset);

    choose (bank[1].name);
    EXPECT_EQ (shown(), bank[1].name);
    EXPECT_EQ (processor.editHistory().undoName(), "preset " + bank[1].name);

    // Picks the value on the far side of 50, so the mix moves by at least 30 whatever the preset
    // holds: 35 goes to 80, and 60 goes to 20.
    set ("mix", value ("mix") < 50.0f ? 80.0f : 20.0f);
    EXPECT_EQ (shown(), bank[1].name + PresetSelector::kModifiedMark);
    EXPECT_TRUE (selector.nameButton.getTooltip().contains ("Changed")) << selector.nameButton.getTooltip();

    // A drawn edit counts as a change as well.
    choose (bank[0].name);
    EXPECT_EQ (shown(), bank[0].name);
    editor->applyPreset (editor->repeatView.pitchMode ? 0 : 2);
    EXPECT_EQ (shown(), bank[0].name + PresetSelector::kModifiedMark);

    // The cast gives all the elements one pointer type, which a braced list in a range-based for
    // needs.
    for (juce::TextButton* b : { &selector.previousButton, static_cast<juce::TextButton*> (&selector.nameButton), &selector.nextButton })
        EXPECT_TRUE (b->getTooltip().isNotEmpty());
}

TEST_F (PresetSelectorTest, NextAndPreviousWalkTheBankThenTheUsersPresetsAndWrap)
{
    // Saved as B then A, so finding "Mine A" first among the user's presets shows that the order
    // does not follow the order of saving.
    addUserPreset ("Mine B", 30.0f);
    addUserPreset ("Mine A", 40.0f);
    const auto entries = selector.entries();
    const auto& bank = FactoryBank::presets();
    ASSERT_EQ (entries.size(), bank.size() + 2);
    EXPECT_EQ (entries[bank.size()].name, "Mine A");

    // With N factory presets, "Mine A" is entry N and "Mine B" is N + 1. The walk goes 0, N + 1,
    // N, N - 1, then forward through N to N + 1, and wraps to 0.
    selector.next();  // from no preset: the first
    EXPECT_EQ (shown(), bank.front().name);
    selector.previous();  // wraps to the last user preset
    EXPECT_EQ (shown(), "Mine B");
    EXPECT_FLOAT_EQ (value ("mix"), 30.0f);
    selector.previous();
    EXPECT_EQ (shown(), "Mine A");
    selector.previous();
    EXPECT_EQ (shown(), bank.back().name);
    selector.next();
    selector.next();
    EXPECT_EQ (shown(), "Mine B");
    selector.next();
    EXPECT_EQ (shown(), bank.front().name);

    // A user preset named like a factory one is walked as the user's.
    addUserPreset (bank.front().name, 60.0f);
    const auto withTwin = selector.entries();
    // The twin can sort before or after the two "Mine" presets, so it is taken from the end of the
    // list if it is there, and otherwise from the first user slot. A mix of 60 tells it from the
    // others, which hold 30 and 40, and from a selector that stayed on the factory preset of the
    // same name.
    selector.load (withTwin.back().isUser() && withTwin.back().name == bank.front().name ? withTwin.back() : withTwin[bank.size()]);
    EXPECT_FLOAT_EQ (value ("mix"), 60.0f);
    EXPECT_TRUE (withTwin[(size_t) selector.currentEntry()].isUser());
}

TEST_F (PresetSelectorTest, TheMenuGroupsTheBankByCategoryAndLoadsWhatIsChosen)
{
    addUserPreset ("Mine", 30.0f);
    const auto menu = selector.makeMenu();
    const auto& bank = FactoryBank::presets();

    // Every factory preset sits in the submenu of its category.
    for (const auto& preset : bank)
    {
        bool found = false;
        // This iterator stays on the top level, where the categories are; `findItem` then looks
        // only inside the matching submenu, so a preset listed under a wrong category is not
        // accepted.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr && it.getItem().text == preset.category)
                found = found || findItem (*it.getItem().subMenu, preset.name) != nullptr;
        EXPECT_TRUE (found) << preset.name << " in " << preset.category;
    }

    // Renaming and deleting are for the user's own presets only.
    EXPECT_FALSE (findItem (menu, kRename)->isEnabled);
    EXPECT_FALSE (findItem (menu, kDelete)->isEnabled);
    EXPECT_NE (findItem (menu, "Open presets folder"), nullptr);

    choose (bank.back().name);
    EXPECT_EQ (shown(), bank.back().name);
    choose ("Mine");
    EXPECT_EQ (shown(), "Mine");
    EXPECT_FLOAT_EQ (value ("mix"), 30.0f);
    // The first menu was built before anything was loaded and would still show the old ticks and
    // enabled states.
    const auto after = selector.makeMenu();
    EXPECT_TRUE (findItem (after, "Mine")->isTicked);
    EXPECT_TRUE (findItem (after, kRename)->isEnabled);
    EXPECT_TRUE (findItem (after, kDelete)->isEnabled);
}

TEST_F (PresetSelectorTest, SaveAsThenReload)
{
    set ("mix", 33.0f);
    choose (kSaveAs);
    ASSERT_TRUE (dialog.isOpen());
    dialog.setEnteredName ("My slap");
    ASSERT_TRUE (dialog.press ("Save"));
    EXPECT_FALSE (dialog.isOpen());
    // `user` is the fixture's own object, so this finds the preset through the folder and not
    // through the selector.
    EXPECT_TRUE (user.contains ("My slap"));
    EXPECT_EQ (shown(), "My slap");

    set ("mix", 70.0f);
    EXPECT_EQ (shown(), "My slap *");
    choose ("My slap");
    EXPECT_FLOAT_EQ (value ("mix"), 33.0f);
    EXPECT_EQ (shown(), "My slap");

    // The window's scale is the session's, not the preset's.
    EXPECT_FALSE (user.fileFor ("My slap").loadFileAsString().contains ("editorScale"));

    // Saving under a taken name asks first; cancelling keeps the file.
    set ("mix", 70.0f);
    const auto before = user.fileFor ("My slap").loadFileAsString();
    selector.saveAs ("My slap");
    ASSERT_TRUE (dialog.isOpen());
    EXPECT_TRUE (dialog.message().contains ("already")) << dialog.message();
    dialog.press ("Cancel");
    EXPECT_EQ (user.fileFor ("My slap").loadFileAsString(), before);
    // After Replace the preset is loaded again: a file that had kept its old contents would bring
    // the mix back to 33.
    selector.saveAs ("My slap");
    dialog.press ("Replace");
    choose ("My slap");
    EXPECT_FLOAT_EQ (value ("mix"), 70.0f);

    // An unsafe name is refused with the reason.
    selector.askSaveAs();
    dialog.setEnteredName ("Dub/Throw");
    dialog.press ("Save");
    ASSERT_TRUE (dialog.isOpen());
    EXPECT_TRUE (dialog.title().contains ("not saved"));
    EXPECT_TRUE (dialog.message().contains ("/")) << dialog.message();
    dialog.press ("OK");
    EXPECT_EQ (user.list(), juce::StringArray ({ "My slap" }));
}

TEST_F (PresetSelectorTest, RenameAndDeleteTheCurrentUserPreset)
{
    addUserPreset ("Old name", 30.0f);
    choose ("Old name");

    // With changes since it was loaded, the preset is saved or reloaded before it is renamed.
    set ("mix", 60.0f);
    // The tick lets the selector notice the change before the menu is built. The temporary menu
    // lives until the end of the statement that reads the item, so the pointer into it is still
    // good there.
    tick();
    EXPECT_FALSE (findItem (selector.makeMenu(), kRename)->isEnabled);
    // Loading again drops the change, which enables Rename and puts the mix back to 30, the value
    // expected after the deletion.
    choose ("Old name");

    choose (kRename);
    dialog.setEnteredName ("New name");
    dialog.press ("Rename");
    // Comparing the whole list also proves that the old name is gone, so a rename that left a copy
    // behind would fail.
    EXPECT_EQ (user.list(), juce::StringArray ({ "New name" }));
    EXPECT_EQ (shown(), "New name");

    choose (kDelete);
    EXPECT_TRUE (dialog.message().contains ("New name"));
    dialog.press ("Cancel");
    EXPECT_TRUE (user.contains ("New name"));
    choose (kDelete);
    dialog.press ("Delete");
    EXPECT_TRUE (user.list().isEmpty());
    EXPECT_FLOAT_EQ (value ("mix"), 30.0f);  // the sound stays
}

TEST_F (PresetSelectorTest, ADamagedUserFileShowsWhyAndChangesNothing)
{
    const auto& bank = FactoryBank::presets();
    choose (bank.front().name);
    // An unsaved change makes the comparison stricter: a failed load must keep the edited sound
    // and the modified mark, not fall back to the factory preset.
    set ("mix", 12.0f);
    // The fixture deleted the folder, and these files are written directly instead of through
    // `save`, so it has to be created first.
    ASSERT_TRUE (user.folder().createDirectory().wasOk());
    // "Broken" stops in the middle of a tag and cannot be parsed, while "Future" is complete XML
    // with a format version of 3. Both must still be listed and enabled in the menu, as `choose`
    // requires; the error comes only when they are loaded.
    ASSERT_TRUE (user.fileFor ("Broken").replaceWithText ("<QuorvelPreset formatVersion=\"1\"><Quorvel><PARAM id=\"mix\""));
    ASSERT_TRUE (user.fileFor ("Future").replaceWithText ("<QuorvelPreset formatVersion=\"3\"><Quorvel/></QuorvelPreset>"));

    const auto before = state();
    const auto steps = processor.editHistory().undoSteps();
    const auto shownBefore = shown();
    for (const auto* name : { "Broken", "Future" })
    {
        choose (name);
        ASSERT_TRUE (dialog.isOpen()) << name;
        EXPECT_TRUE (dialog.message().contains (name)) << dialog.message();
        EXPECT_TRUE (dialog.message().contains (juce::String (name) == "Broken" ? "damaged" : "newer version")) << dialog.message();
        dialog.press ("OK");
        // State, undo steps and shown name are checked separately, since a failed load could
        // restore the sound and still leave an undo step or a new name behind.
        EXPECT_EQ (state(), before) << name;
        EXPECT_EQ (processor.editHistory().undoSteps(), steps) << name;
        EXPECT_EQ (shown(), shownBefore) << name;
    }
}

TEST_F (PresetSelectorTest, TheBarSitsBetweenTheTitleAndTheMachineButtons)
{
    const auto bar = selector.getBounds();
    // The gaps are minimums of 8 pixels on each side, so the bar may sit further away: with a
    // title ending at 100 it starts at 108 or later. The floor on the name button's width keeps
    // the bar from meeting the gaps by shrinking.
    EXPECT_GE ((float) bar.getX(), editor->titleRight() + 8.0f);
    EXPECT_LE (bar.getRight() + 8, editor->modeButtons.getX());
    EXPECT_EQ (bar.getCentreY(), editor->modeButtons.getBounds().getCentreY());
    EXPECT_GE (selector.nameButton.getWidth(), 200);
}
