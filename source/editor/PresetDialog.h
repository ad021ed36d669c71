#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** A question or a message about presets, drawn inside the editor over a dimmed window: a
    title, a text, an optional name field and a row of buttons. It lives in the editor's own
    window rather than a window of its own, so that it shows in every host's embedding (and with
    no desktop at all), scales with the editor, and never holds up the message thread: asking
    returns at once and a button's action runs when it is pressed. Return presses the first
    button, Escape the last. */
class PresetDialog : public juce::Component, private juce::Timer
{
public:
    struct Choice
    {
        juce::String text;
        std::function<void()> action;  // may be empty; runs after the dialog has closed
    };

    PresetDialog();
    ~PresetDialog() override;

    /** Shows the dialog over its parent (it takes the parent's whole area); a dialog already open
        is replaced. With `nameField`, a field holding `name`, selected, takes the keys. */
    void ask (const juce::String& title, const juce::String& message, std::vector<Choice> choices, bool nameField = false,
              const juce::String& name = {});

    /** A message with one button. */
    void tell (const juce::String& title, const juce::String& message);

    bool isOpen() const { return isVisible(); }
    juce::String title() const { return titleText; }
    juce::String message() const { return messageText; }
    juce::String enteredName() const { return nameEditor.getText(); }
    void setEnteredName (const juce::String& name) { nameEditor.setText (name, false); }

    /** Presses the button with this text, as a click would; false when there is none. */
    bool press (const juce::String& buttonText);
    void close();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int kWidth = 420;

private:
    void choose (size_t index);
    void takeKeys();
    void timerCallback() override;

    static constexpr int kKeyTickMs = 50;
    static constexpr int kKeyTicks = 10;  // half a second
    int keyTicksLeft = 0;
    juce::Rectangle<int> panelBounds() const;

    juce::String titleText, messageText;
    juce::TextEditor nameEditor;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<Choice> choices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDialog)
};
