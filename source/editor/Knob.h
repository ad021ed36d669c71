#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** A rotary knob with the gestures musicians expect from a plug-in: double-click or Ctrl/Cmd-click
    returns it to its default, a right-click offers "Enter value…" and the reset, Return opens the
    typed value too, arrow keys step it (Shift: finely) and Page Up/Down step ten times as far,
    and Shift while dragging moves it a tenth as fast, without a jump when Shift is pressed or let
    go mid-drag. A typed value goes through the parameter's own text-to-value, so units are
    accepted; text that is no value of the parameter changes nothing. */
class Knob : public juce::Slider
{
public:
    static constexpr double kKeyStep = 0.01;       // of the knob's travel, per arrow key
    static constexpr double kPageSteps = 10.0;     // Page Up/Down, in arrow steps
    static constexpr double kFineFactor = 0.1;     // Shift: drags and keys a tenth as far

    Knob();
    ~Knob() override;

    /** The parameter typed values are read with; the editor sets it with the attachment. */
    void setParameter (juce::RangedAudioParameter* p) { parameter = p; }
    juce::RangedAudioParameter* getParameter() const { return parameter; }

    /** The parameter value (not normalised) a typed text stands for, or nothing for text that is
        no value of it. */
    static std::optional<float> parseTypedValue (const juce::RangedAudioParameter&, const juce::String& text);

    /** Applies a typed text; false, with nothing changed, when it is no value. */
    bool applyTypedValue (const juce::String& text);

    void resetToDefault();
    void showValueEditor();
    bool isEditingValue() const { return valueEditor != nullptr; }
    juce::TextEditor* getValueEditor() const { return valueEditor.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    void step (double steps);
    void writeValue (double value);
    void closeValueEditor (bool apply);
    void showMenu();

    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::TextEditor> valueEditor;
    juce::Point<float> lastMouse, draggedTo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
