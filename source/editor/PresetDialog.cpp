/*
 * Draws a panel over its parent and turns the pressed button into a callback. ask stores the texts
 * and choices, builds one button per choice and shows the component; clicks, press, Return and
 * Escape then all end in choose, which closes the dialog before it runs the chosen action.
 * panelBounds derives the panel's size from the message and the name field, and both resized and
 * paint start from it, so the strips those methods take off must match the heights it adds up. For
 * a moment after opening, a timer claims the keyboard again whenever the dialog has lost it.
 */
#include "editor/PresetDialog.h"

#include "editor/Palette.h"
#include "editor/UiFont.h"

namespace
{
constexpr int kPadding = 18;
constexpr int kTitleHeight = 24;
constexpr int kFieldHeight = 28;
constexpr int kButtonHeight = 28;
constexpr int kButtonWidth = 96;
constexpr int kGap = 12;
constexpr float kMessageFontHeight = 14.0f;

juce::Font messageFont()
{
    return ui::font (kMessageFontHeight);
}

/** The height `text` takes, wrapped to `width`. */
int textHeight (const juce::String& text, int width)
{
    if (text.isEmpty())
        return 0;
    juce::AttributedString attributed (text);
    attributed.setFont (messageFont());
    juce::TextLayout layout;
    layout.createLayout (attributed, (float) width);
    // Rounded up, so that a layout 16.2 pixels high gets 17 and its last line is not cut.
    return (int) std::ceil (layout.getHeight());
}
} // namespace

PresetDialog::PresetDialog()
{
    setVisible (false);
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);

    nameEditor.setFont (ui::font (15.0f));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, ui::bg);
    nameEditor.setColour (juce::TextEditor::textColourId, ui::text);
    nameEditor.setColour (juce::TextEditor::outlineColourId, ui::grid);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, ui::dim);
    nameEditor.setSelectAllWhenFocused (true);
    // While the field has the keyboard it handles Return and Escape itself and keyPressed does not
    // see them, so these two callbacks repeat the rules there.
    nameEditor.onReturnKey = [this] { choose (0); };
    nameEditor.onEscapeKey = [this] { choose (choices.empty() ? 0 : choices.size() - 1); };
    addChildComponent (nameEditor);
}

PresetDialog::~PresetDialog() = default;

void PresetDialog::ask (const juce::String& title, const juce::String& message, std::vector<Choice> newChoices, bool nameField,
                        const juce::String& name)
{
    titleText = title;
    messageText = message;
    choices = std::move (newChoices);
    // With no choices there would be no button to leave by, so the dialog gets an OK that only
    // closes it.
    if (choices.empty())
        choices.push_back ({ "OK", {} });

    buttons.clear();
    for (size_t i = 0; i < choices.size(); ++i)
    {
        auto button = std::make_unique<juce::TextButton> (choices[i].text);
        // The button keeps an index into choices, so the two lists must be filled and cleared
        // together.
        button->onClick = [this, i] { choose (i); };
        // A button holding the focus would take Return for itself, and keyPressed could not give
        // it to the first choice.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    nameEditor.setVisible (nameField);
    nameEditor.setText (name, false);

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    // setBounds calls resized only when the size changes; reopened over the same parent, the new
    // buttons would otherwise have no bounds.
    resized();
    setVisible (true);
    toFront (false);

    takeKeys();
    // Asked from a menu's item, the window gets its keyboard back only once the menu has gone,
    // and then gives it to what had it before: the field takes it again for a moment.
    keyTicksLeft = kKeyTicks;
    startTimer (kKeyTickMs);
    repaint();
}

void PresetDialog::timerCallback()
{
    // With ten ticks of 50 ms, the first nine may take the keyboard back and the tenth stops the
    // timer. A focused child counts as having it, so the field is not selected again while it is
    // being typed in.
    if (--keyTicksLeft <= 0 || ! isVisible())
        stopTimer();
    else if (! hasKeyboardFocus (true))
        takeKeys();
}

void PresetDialog::takeKeys()
{
    // A component that is not on screen cannot take the keyboard; the timer tries again later.
    if (! isShowing())
        return;
    if (nameEditor.isVisible())
    {
        nameEditor.grabKeyboardFocus();
        nameEditor.selectAll();
    }
    else
    {
        grabKeyboardFocus();
    }
}

void PresetDialog::tell (const juce::String& title, const juce::String& message)
{
    ask (title, message, { { "OK", {} } });
}

bool PresetDialog::press (const juce::String& buttonText)
{
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].text == buttonText)
        {
            choose (i);
            // choose has emptied choices by now, so the loop must not go on.
            return true;
        }
    return false;
}

// Runs no action. The field is hidden but keeps its text, because an action runs after this and
// may still read enteredName.
void PresetDialog::close()
{
    stopTimer();
    setVisible (false);
    nameEditor.setVisible (false);
    buttons.clear();
    choices.clear();
}

// The index comes by value: close destroys the button whose handler passed it.
void PresetDialog::choose (size_t index)
{
    if (index >= choices.size())
        return;
    // The action may ask again, which replaces the buttons: it runs once the dialog is closed.
    auto action = choices[index].action;
    close();
    if (action)
        action();
}

juce::Rectangle<int> PresetDialog::panelBounds() const
{
    const int textWidth = kWidth - 2 * kPadding;
    // A message 17 pixels high gives 18 + 24 + 6 + 17 + 12 = 77, and the button row with its
    // padding makes 123; a name field adds 40.
    int height = kPadding + kTitleHeight + kGap / 2 + textHeight (messageText, textWidth) + kGap;
    if (nameEditor.isVisible())
        height += kFieldHeight + kGap;
    height += kButtonHeight + kPadding;
    return getLocalBounds().withSizeKeepingCentre (juce::jmin (kWidth, getWidth()), juce::jmin (height, getHeight()));
}

void PresetDialog::resized()
{
    auto area = panelBounds().reduced (kPadding);
    area.removeFromTop (kTitleHeight + kGap / 2 + textHeight (messageText, area.getWidth()) + kGap);
    if (nameEditor.isVisible())
    {
        nameEditor.setBounds (area.removeFromTop (kFieldHeight));
        area.removeFromTop (kGap);
    }

    auto row = area.removeFromTop (kButtonHeight);
    // Placed from the right, last choice first, so the row reads in the order of choices. In a row
    // 384 wide, the second of two buttons spans 288 to 384 and the first 186 to 282.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
    {
        (*it)->setBounds (row.removeFromRight (kButtonWidth));
        row.removeFromRight (kGap / 2);
    }
}

void PresetDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));  // the window behind, dimmed: it takes no clicks meanwhile

    const auto panel = panelBounds().toFloat();
    g.setColour (ui::panel);
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (ui::grid);
    g.drawRoundedRectangle (panel.reduced (0.5f), 8.0f, 1.0f);

    auto area = panelBounds().reduced (kPadding);
    g.setColour (ui::text);
    g.setFont (ui::font (17.0f, juce::Font::bold));
    g.drawText (titleText, area.removeFromTop (kTitleHeight), juce::Justification::centredLeft, true);
    area.removeFromTop (kGap / 2);

    juce::AttributedString attributed (messageText);
    attributed.setFont (messageFont());
    attributed.setColour (ui::text.withAlpha (0.85f));
    juce::TextLayout layout;
    layout.createLayout (attributed, (float) area.getWidth());
    layout.draw (g, area.removeFromTop (textHeight (messageText, area.getWidth())).toFloat());
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        choose (0);
    else if (key == juce::KeyPress::escapeKey)
        choose (choices.empty() ? 0 : choices.size() - 1);
    else
        return false;
    return true;
}
