#pragma once

#include "editor/PresetDialog.h"
#include "presets/Preset.h"
#include "presets/UserPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvelProcessor;

/** The editor's preset bar: previous, the current preset's name (with a trailing " *" once
    anything changed since it was loaded or saved) and next. A click on the name opens the menu:
    the factory bank in submenus by category, the user's presets, then saving, renaming and
    deleting the user's presets and opening their folder. Previous and next walk the factory
    bank, then the user's presets, and wrap around.

    Every load goes through the processor's loadPreset, so it is one step in the editor's undo
    history and the host hears of it. Questions and refusals show in the editor's PresetDialog;
    nothing here waits for the user. Message thread. */
class PresetSelector : public juce::Component
{
public:
    PresetSelector (QuorvelProcessor&, PresetDialog&, UserPresets = UserPresets());
    ~PresetSelector() override;

    /** Follows the processor's preset name and modified mark; the editor calls it at its timer
        rate and it repaints only on a change. */
    void refresh();

    /** What the name button shows. */
    juce::String shownText() const { return nameButton.getButtonText(); }

    /** One entry of the walk: a factory preset (its index in the bank) or a user preset. */
    struct Entry
    {
        juce::String name;
        int factoryIndex = -1;  // -1 for a user preset
        bool isUser() const { return factoryIndex < 0; }
    };

    /** The factory bank in program order, then the user's presets as listed. */
    std::vector<Entry> entries() const;
    /** The current preset's place in entries(), or -1 when none (or not found). */
    int currentEntry() const;

    void next();
    void previous();
    void load (const Entry&);

    juce::PopupMenu makeMenu();
    void showMenu();

    /** The menu's commands: they ask in the dialog and act when answered. */
    void askSaveAs();
    void askRename();
    void askDelete();
    void openFolder() const;

    /** Saves the current state as the user preset `name`; when a preset of that name exists it
        asks first, unless `replace`. */
    void saveAs (const juce::String& name, bool replace = false);
    void rename (const juce::String& to);

    const UserPresets& userPresets() const { return user; }

    void resized() override;

    /** The name, with a small arrow at its right end saying that it opens a menu. */
    struct NameButton : juce::TextButton
    {
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    juce::TextButton previousButton;
    NameButton nameButton;
    juce::TextButton nextButton;

    static constexpr const char* kNoPreset = "No preset";
    static constexpr const char* kModifiedMark = " *";

private:
    bool currentIsUser() const;
    void show (const juce::String& title, const juce::Result&);
    Preset currentStateAs (const juce::String& name) const;
    void updateTooltips (bool modified);

    QuorvelProcessor& processor;
    PresetDialog& dialog;
    UserPresets user;
    // The processor keeps only the name: whether it names a user preset (a user preset may take a
    // factory preset's name) is what this selector last loaded or saved.
    juce::String userPresetName;
    juce::String shownName;
    bool shownModified = false;
    bool shownOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelector)
};
