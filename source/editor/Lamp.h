#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button drawn as a square indicator lamp with its text beside it. Whether a click toggles it
    is its owner's choice. */
class Lamp : public juce::Button
{
public:
    explicit Lamp (const juce::String& label);
    ~Lamp() override;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lamp)
};
