/*
 * Builds one button per text and ties the group to a parameter. A click writes its index through
 * the attachment, whose callback then sets every toggle state, so the display changes only by way
 * of the parameter.
 */
#include "editor/ChoiceButtons.h"

#include "editor/Lamp.h"

ChoiceButtons::ChoiceButtons (juce::RangedAudioParameter& parameter, const juce::StringArray& texts, bool lamps)
    : attachment (parameter, [this] (float value) { showChoice (value); }, nullptr),
      useLamps (lamps)
{
    for (int i = 0; i < texts.size(); ++i)
    {
        juce::Button* button = nullptr;
        if (useLamps)
        {
            button = new Lamp (texts[i]);
        }
        else
        {
            button = new juce::TextButton (texts[i]);
            button->setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0)
                                       | (i < texts.size() - 1 ? juce::Button::ConnectedOnRight : 0));
        }
        button->setWantsKeyboardFocus (false);  // a focused text button is drawn in another shade
        buttons.add (button);
        button->onClick = [this, i] { attachment.setValueAsCompleteGesture ((float) i); };
        addAndMakeVisible (button);
    }
    // Comes after the loop because the callback lights a button in the array, which is empty until
    // then.
    attachment.sendInitialUpdate();
}

ChoiceButtons::~ChoiceButtons() = default;

void ChoiceButtons::showChoice (float value)
{
    // The buttons never toggle themselves, so the lit one is always the parameter's.
    const int chosen = (int) value;
    for (int j = 0; j < buttons.size(); ++j)
        buttons[j]->setToggleState (j == chosen, juce::dontSendNotification);
}

void ChoiceButtons::resized()
{
    auto area = getLocalBounds();
    const int count = buttons.size();
    // jmax keeps an empty list from dividing by zero. The last button takes what the integer
    // division leaves: three buttons in 100 pixels get 33, 33 and 34.
    const int step = (useLamps ? area.getHeight() : area.getWidth()) / juce::jmax (1, count);
    for (int i = 0; i < count; ++i)
    {
        if (i == count - 1)
            buttons[i]->setBounds (area);
        else
            buttons[i]->setBounds (useLamps ? area.removeFromTop (step) : area.removeFromLeft (step));
    }
}
