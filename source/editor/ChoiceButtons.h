#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** One button per choice of a choice parameter, as a row of joined text buttons or a column of
    lamps. The lit button always follows the parameter; a click sets it. */
class ChoiceButtons : public juce::Component
{
public:
    ChoiceButtons (juce::RangedAudioParameter& parameter, const juce::StringArray& texts, bool useLamps);
    ~ChoiceButtons() override;

    void resized() override;

    juce::OwnedArray<juce::Button> buttons;
    juce::ParameterAttachment attachment;
    bool useLamps;

private:
    void showChoice (float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceButtons)
};
