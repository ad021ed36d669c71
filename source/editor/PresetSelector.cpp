/*
 * Steps through one list made of the factory bank followed by the user's presets, and saves,
 * renames and deletes the latter. The buttons and the menu end in load, which hands a preset to
 * the processor; the processor holds the current name and the modified state, and refresh copies
 * them to the name button. Since a name alone can fit both a factory and a user preset,
 * userPresetName records which was meant and must be set after each successful load, save or
 * rename. The commands that ask return at once, so their conditions are checked again when the
 * answer comes.
 */
#include "editor/PresetSelector.h"

#include "editor/UiFont.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"

namespace
{
constexpr int kArrowWidth = 28;
constexpr float kMenuArrowArea = 24.0f;  // the name button's right end, where its menu arrow sits

const juce::String kUserCategory ("User");

// What a user preset carries is the sound. The window's size and the level view's scale belong
// to the session (a loaded preset leaves them as they are), and so do the name of the preset the
// session started from and its signature: the file's name is the preset's.
const char* const kSessionAttributes[] { "editorScale", "levelScale", "presetName", "presetSignature" };

juce::String quoted (const juce::String& name)
{
    // The marks are not ASCII, so their bytes go through CharPointer_UTF8; String's plain char
    // constructor expects ASCII.
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}
} // namespace

PresetSelector::PresetSelector (QuorvelProcessor& p, PresetDialog& d, UserPresets presets)
    : processor (p), dialog (d), user (std::move (presets))
{
    previousButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80")));  // a left-pointing triangle
    nextButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")));
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    nameButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    previousButton.onClick = [this] { previous(); };
    nextButton.onClick = [this] { next(); };
    nameButton.onClick = [this] { showMenu(); };

    // The cast gives the three pointers one type, which the braced list needs.
    for (juce::TextButton* b : { &previousButton, static_cast<juce::TextButton*> (&nameButton), &nextButton })
    {
        b->setWantsKeyboardFocus (false);  // a focused text button is drawn in another shade
        addAndMakeVisible (*b);
    }
    previousButton.setTooltip ("Previous preset: the factory bank, then your own");
    nextButton.setTooltip ("Next preset: the factory bank, then your own");
    refresh();
}

PresetSelector::~PresetSelector() = default;

void PresetSelector::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton (g, highlighted, down);
    // The arrow is 8 by 5 pixels, centred in the last 24. On a button 144 wide and 28 high it
    // spans x 128 to 136 and y 11.5 to 16.5, pointing down.
    const auto box = getLocalBounds().toFloat().removeFromRight (kMenuArrowArea).withSizeKeepingCentre (8.0f, 5.0f);
    juce::Path arrow;
    arrow.addTriangle (box.getTopLeft(), box.getTopRight(), { box.getCentreX(), box.getBottom() });
    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (0.6f));
    g.fillPath (arrow);
}

void PresetSelector::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (kArrowWidth));
    nextButton.setBounds (area.removeFromRight (kArrowWidth));
    nameButton.setBounds (area);
}

void PresetSelector::refresh()
{
    const auto name = processor.currentPresetName();
    // Without a name there is nothing to be changed from, so the mark stays off.
    const bool modified = name.isNotEmpty() && processor.isPresetModified();
    // The editor calls this at its timer rate, so an unchanged state must cost no repaint.
    // shownOnce lets the first call through: an empty name equals the initial shownName, and the
    // button would otherwise never get its "No preset" text.
    if (shownOnce && name == shownName && modified == shownModified)
        return;

    shownOnce = true;
    shownName = name;
    shownModified = modified;
    nameButton.setButtonText (name.isEmpty() ? juce::String (kNoPreset) : name + (modified ? kModifiedMark : ""));
    updateTooltips (modified);
}

void PresetSelector::updateTooltips (bool modified)
{
    juce::String tip = "Presets: the factory bank by category and your own; save, rename or delete yours";
    if (modified)
        tip = "Changed since the preset was loaded or saved. " + tip;
    nameButton.setTooltip (tip);
}

// Decides whether the current name means the user's preset or the factory's. If both have a "Pad",
// loading the user's one sets userPresetName and gives true, while loading the factory one clears
// it and gives false.
bool PresetSelector::currentIsUser() const
{
    const auto name = processor.currentPresetName();
    if (name.isEmpty())
        return false;
    // The file may have gone since it was loaded or saved, so the record alone is not enough.
    if (name == userPresetName && user.contains (name))
        return true;
    // Nothing recorded, as in a new selector: the name counts as the user's only when the factory
    // bank does not have it.
    return FactoryBank::indexOf (name) < 0 && user.contains (name);
}

// Built anew on each call, as the user's list can change. An index holds only for the list it came
// from: with 3 factory and 2 user presets, 0 to 2 are the factory's and 3 to 4 the user's.
std::vector<PresetSelector::Entry> PresetSelector::entries() const
{
    std::vector<Entry> list;
    const auto& bank = FactoryBank::presets();
    for (size_t i = 0; i < bank.size(); ++i)
        list.push_back ({ bank[i].name, (int) i });
    for (const auto& name : user.list())
        list.push_back ({ name, -1 });
    return list;
}

int PresetSelector::currentEntry() const
{
    const auto name = processor.currentPresetName();
    if (name.isEmpty())
        return -1;
    const bool inUser = currentIsUser();
    const auto list = entries();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name && list[i].isUser() == inUser)
            return (int) i;
    return -1;
}

void PresetSelector::next()
{
    const auto list = entries();
    if (list.empty())
        return;
    const int current = currentEntry();
    // Of 5 entries, the last leads to (4 + 1) % 5 = 0. With no current entry the walk starts at
    // the first.
    load (list[(size_t) (current < 0 ? 0 : (current + 1) % (int) list.size())]);
}

void PresetSelector::previous()
{
    const auto list = entries();
    if (list.empty())
        return;
    const int current = currentEntry();
    const int count = (int) list.size();
    // Adding count keeps the remainder from going negative: from entry 0 of 5 it is (0 + 5 - 1) %
    // 5 = 4. With no current entry the walk starts at the last.
    load (list[(size_t) (current < 0 ? count - 1 : (current + count - 1) % count)]);
}

// Reads a user preset from its file or copies a factory one from the bank, then gives it to the
// processor. Each failure returns before userPresetName changes, so the record still fits the
// preset loaded before.
void PresetSelector::load (const Entry& entry)
{
    Preset preset;
    if (entry.isUser())
    {
        if (const auto read = user.load (entry.name, preset); read.failed())
            return show ("Preset not loaded", read);
    }
    else
    {
        const auto& bank = FactoryBank::presets();
        if (entry.factoryIndex >= (int) bank.size())
            return;
        preset = bank[(size_t) entry.factoryIndex];
    }

    if (const auto loaded = processor.loadPreset (preset); loaded.failed())
        return show ("Preset not loaded", loaded);

    // Cleared for a factory preset, or currentIsUser would take it for a user preset of the same
    // name.
    userPresetName = entry.isUser() ? entry.name : juce::String();
    refresh();
}

void PresetSelector::show (const juce::String& title, const juce::Result& result)
{
    dialog.tell (title, result.getErrorMessage());
}

juce::PopupMenu PresetSelector::makeMenu()
{
    // The menu is shown asynchronously and the selector may be destroyed while it is open, so
    // every action checks this pointer first. Entries are captured by value because the list here
    // is gone by then.
    juce::Component::SafePointer<PresetSelector> safe (this);
    const auto list = entries();
    const int current = currentEntry();

    // The factory bank by category, in the order the categories first appear in the bank.
    juce::StringArray categories;
    for (const auto& preset : FactoryBank::presets())
        categories.addIfNotAlreadyThere (preset.category.isEmpty() ? juce::String ("Other") : preset.category);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory");
    const auto& bank = FactoryBank::presets();
    for (const auto& category : categories)
    {
        juce::PopupMenu sub;
        bool holdsCurrent = false;
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (list[i].isUser())
                continue;
            const auto& preset = bank[(size_t) list[i].factoryIndex];
            if ((preset.category.isEmpty() ? juce::String ("Other") : preset.category) != category)
                continue;
            // current is -1 when no entry is loaded, which equals no index, so nothing is ticked.
            const bool ticked = (int) i == current;
            holdsCurrent = holdsCurrent || ticked;
            const auto entry = list[i];
            sub.addItem (juce::PopupMenu::Item (entry.name).setTicked (ticked).setAction ([safe, entry] {
                if (safe != nullptr)
                    safe->load (entry);
            }));
        }
        // The last argument ticks the submenu too, which shows where the current preset is without
        // opening it.
        menu.addSubMenu (category, sub, true, nullptr, holdsCurrent);
    }

    menu.addSectionHeader ("Your presets");
    bool anyUser = false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (! list[i].isUser())
            continue;
        anyUser = true;
        const auto entry = list[i];
        menu.addItem (juce::PopupMenu::Item (entry.name).setTicked ((int) i == current).setAction ([safe, entry] {
            if (safe != nullptr)
                safe->load (entry);
        }));
    }
    if (! anyUser)
        menu.addItem (juce::PopupMenu::Item ("(none saved yet)").setEnabled (false));

    menu.addSeparator();
    const bool userCurrent = currentIsUser();
    // Wraps a member function into an action that does nothing once the selector has gone.
    const auto command = [safe] (void (PresetSelector::*f)()) {
        return [safe, f] {
            if (safe != nullptr)
                (safe.getComponent()->*f)();
        };
    };
    menu.addItem (juce::PopupMenu::Item (juce::String (juce::CharPointer_UTF8 ("Save as\xe2\x80\xa6"))).setAction (command (&PresetSelector::askSaveAs)));
    // Renaming names the saved sound: with changes since, the sound shown would lose its mark.
    menu.addItem (juce::PopupMenu::Item (juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")))
                      .setEnabled (userCurrent && ! processor.isPresetModified())
                      .setAction (command (&PresetSelector::askRename)));
    menu.addItem (juce::PopupMenu::Item (juce::String (juce::CharPointer_UTF8 ("Delete\xe2\x80\xa6")))
                      .setEnabled (userCurrent)
                      .setAction (command (&PresetSelector::askDelete)));
    // openFolder is const and so does not fit the pointer type that command takes; it gets its own
    // lambda.
    menu.addItem (juce::PopupMenu::Item ("Open presets folder").setAction ([safe] {
        if (safe != nullptr)
            safe->openFolder();
    }));
    return menu;
}

void PresetSelector::showMenu()
{
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton));
}

// Takes the sound through the same state block that the processor gives the host, then removes the
// session's attributes. If the state does not parse as XML, stateXml stays as fromStateBlock
// returned it.
Preset PresetSelector::currentStateAs (const juce::String& name) const
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto preset = PresetFile::fromStateBlock (block, name, kUserCategory);
    if (auto xml = juce::parseXML (preset.stateXml))
    {
        for (const auto* attribute : kSessionAttributes)
            xml->removeAttribute (attribute);
        preset.stateXml = xml->toString (juce::XmlElement::TextFormat().singleLine());
    }
    return preset;
}

void PresetSelector::askSaveAs()
{
    juce::Component::SafePointer<PresetSelector> safe (this);
    const auto current = processor.currentPresetName();
    dialog.ask ("Save preset", "Saves the current sound as one of your presets, in " + user.folder().getFullPathName() + ".",
                { { "Save", [safe, this] { if (safe != nullptr) saveAs (dialog.enteredName()); } }, { "Cancel", {} } },
                true, current);
}

// Checks the name, asks before replacing, then writes. A replacement comes back here with replace
// set and takes the state at that moment, so the file gets the sound as it is when "Replace" is
// pressed.
void PresetSelector::saveAs (const juce::String& name, bool replace)
{
    if (const auto checked = UserPresets::checkName (name); checked.failed())
        return show ("Preset not saved", checked);

    if (! replace && user.contains (name))
    {
        juce::Component::SafePointer<PresetSelector> safe (this);
        dialog.ask ("Replace preset?", "You already have a preset " + quoted (name) + ". Replace it with the current sound?",
                    { { "Replace", [safe, name] { if (safe != nullptr) safe->saveAs (name, true); } }, { "Cancel", {} } });
        return;
    }

    if (const auto saved = user.save (currentStateAs (name)); saved.failed())
        return show ("Preset not saved", saved);

    userPresetName = name;
    // Only after a successful write: marked earlier, a failed save would pass for a saved sound.
    processor.markPresetSaved (name);
    refresh();
}

void PresetSelector::askRename()
{
    if (! currentIsUser() || processor.isPresetModified())
        return;
    juce::Component::SafePointer<PresetSelector> safe (this);
    const auto current = processor.currentPresetName();
    dialog.ask ("Rename preset", "A new name for your preset " + quoted (current) + ":",
                { { "Rename", [safe, this] { if (safe != nullptr) rename (dialog.enteredName()); } }, { "Cancel", {} } },
                true, current);
}

void PresetSelector::rename (const juce::String& to)
{
    const auto from = processor.currentPresetName();
    // The dialog does not block, so the current preset may have changed since askRename looked. An
    // unchanged name is no rename and ends quietly.
    if (! currentIsUser() || processor.isPresetModified() || from == to)
        return;
    if (const auto renamed = user.rename (from, to); renamed.failed())
        return show ("Preset not renamed", renamed);

    userPresetName = to;
    processor.markPresetSaved (to);
    refresh();
}

void PresetSelector::askDelete()
{
    if (! currentIsUser())
        return;
    juce::Component::SafePointer<PresetSelector> safe (this);
    const auto name = processor.currentPresetName();
    // The name is captured, so the answer deletes the preset that was asked about even if another
    // has been loaded meanwhile. userPresetName can stay: currentIsUser also asks whether the
    // preset still exists.
    dialog.ask ("Delete preset?", "Deletes your preset " + quoted (name) + " and its file. The current sound stays as it is.",
                { { "Delete", [safe, this, name] {
                       if (safe == nullptr)
                           return;
                       if (const auto removed = user.remove (name); removed.failed())
                           show ("Preset not deleted", removed);
                       refresh();
                   } },
                  { "Cancel", {} } });
}

void PresetSelector::openFolder() const
{
    // A folder the user has never saved into does not exist yet; opening it should still work.
    // The file manager starts as a process of its own: nothing here waits for it.
    if (user.folder().createDirectory().failed() || ! user.folder().startAsProcess())
        dialog.tell ("Presets folder", "Your presets are in " + user.folder().getFullPathName() + ".");
}
