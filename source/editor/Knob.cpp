#include "editor/Knob.h"

#include "editor/UiFont.h"

#include <cmath>

namespace
{
constexpr int kValueEditorWidth = 84;
constexpr int kValueEditorHeight = 24;

/** A number must open the text (after a sign or a decimal point), so that words the parameter's
    own reader would take as 0 are refused instead. */
bool startsWithNumber (const juce::String& text)
{
    auto t = text.trimStart();
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1).trimStart();
    if (t.startsWithChar ('.'))
        t = t.substring (1);
    return t.isNotEmpty() && juce::CharacterFunctions::isDigit (t[0]);
}
} // namespace

Knob::Knob()
{
    setWantsKeyboardFocus (true);
}

Knob::~Knob() = default;

std::optional<float> Knob::parseTypedValue (const juce::RangedAudioParameter& p, const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
    {
        const int index = choice->choices.indexOf (t, true);
        if (index < 0)
            return std::nullopt;
        return (float) index;
    }

    if (! startsWithNumber (t))
        return std::nullopt;
    const float normalised = p.getValueForText (t);
    if (! std::isfinite (normalised))
        return std::nullopt;
    return p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

bool Knob::applyTypedValue (const juce::String& text)
{
    if (parameter == nullptr)
        return false;
    const auto value = parseTypedValue (*parameter, text);
    if (! value)
        return false;
    writeValue (*value);
    return true;
}

void Knob::resetToDefault()
{
    if (isDoubleClickReturnEnabled() && isEnabled())
        writeValue (getDoubleClickReturnValue());
}

void Knob::writeValue (double value)
{
    // A click, a key or a typed value is one complete gesture for the host, as a drag is; the
    // attachment brings the knob along.
    if (parameter == nullptr)
    {
        setValue (value, juce::sendNotificationSync);
        return;
    }
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    parameter->endChangeGesture();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    lastMouse = draggedTo = e.position;
    if (! isEnabled())
        return;

    if (e.mods.isPopupMenu())
    {
        showMenu();
        return;
    }
    if (e.mods.isCommandDown())
    {
        resetToDefault();
        return;
    }
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    // The slider sees a pointer that moves a tenth as far while Shift is held; it measures from
    // where the drag began, so the switch itself moves nothing.
    if (e.mods.isPopupMenu() || e.mods.isCommandDown())
        return;
    const auto moved = e.position - lastMouse;
    lastMouse = e.position;
    draggedTo += e.mods.isShiftDown() ? moved * (float) kFineFactor : moved;
    juce::Slider::mouseDrag (e.withNewPosition (draggedTo));
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isAltDown() || ! isEnabled())
        return false;

    const double fine = mods.isShiftDown() ? kFineFactor : 1.0;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        step (fine);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        step (-fine);
    else if (code == juce::KeyPress::pageUpKey)
        step (kPageSteps * fine);
    else if (code == juce::KeyPress::pageDownKey)
        step (-kPageSteps * fine);
    else if (code == juce::KeyPress::returnKey && ! mods.isShiftDown())
        showValueEditor();
    else
        return false;
    return true;
}

void Knob::step (double steps)
{
    // Steps are even in the knob's travel, so a skewed range moves as the knob looks; a stepped
    // parameter moves at least one of its own steps.
    const double value = getValue();
    const double proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (value) + steps * kKeyStep);
    double target = proportionOfLengthToValue (proportion);
    const double interval = getInterval();
    if (interval > 0.0 && std::abs (target - value) < interval)
        target = value + (steps > 0.0 ? interval : -interval);
    writeValue (juce::jlimit (getMinimum(), getMaximum(), target));  // the parameter snaps it to its steps
}

void Knob::showMenu()
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<Knob> safe (this);
    menu.addItem (juce::PopupMenu::Item ("Enter value...").setAction ([safe] { if (safe != nullptr) safe->showValueEditor(); }));
    menu.addItem (juce::PopupMenu::Item ("Reset to default").setEnabled (isDoubleClickReturnEnabled())
                      .setAction ([safe] { if (safe != nullptr) safe->resetToDefault(); }));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void Knob::showValueEditor()
{
    if (parameter == nullptr || ! isEnabled())
        return;

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& field = *valueEditor;
    field.setFont (ui::font (14.0f));
    field.setJustification (juce::Justification::centred);
    field.setText (getTextFromValue (getValue()), false);
    field.selectAll();
    field.setBounds (juce::Rectangle<int> (kValueEditorWidth, kValueEditorHeight)
                         .withCentre ({ getWidth() / 2, (getHeight() - 12) / 2 })
                         .constrainedWithin (getLocalBounds()));
    field.onReturnKey = [this] { closeValueEditor (true); };
    field.onEscapeKey = [this] { closeValueEditor (false); };
    field.onFocusLost = [this] { closeValueEditor (false); };
    addAndMakeVisible (field);
    if (isShowing())
        field.grabKeyboardFocus();
}

void Knob::closeValueEditor (bool apply)
{
    if (valueEditor == nullptr)
        return;
    const auto text = valueEditor->getText();
    // Called from the field's own key and focus callbacks, as a Label does with its editor: the
    // field runs nothing after them.
    valueEditor.reset();
    if (apply)
        applyTypedValue (text);  // a refused text leaves the knob as it was
    if (isShowing())
        grabKeyboardFocus();
}
