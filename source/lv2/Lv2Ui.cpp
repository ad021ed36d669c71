/*
 * Carries parameter values and window sizes between an LV2 host and a JUCE editor embedded in the
 * host's window. A host value enters through portEvent, which normalises it and sets the
 * parameter; a flag keeps the resulting listener callback from going out again. A change made in
 * the editor reaches the same callback without the flag and leaves through write as a plain value.
 * The constructor borrows the message thread before creating the editor, and the destructor
 * returns it after the editor is gone.
 */
#include "Lv2Ui.h"

#include <cmath>

Lv2Ui::Lv2Ui (juce::AudioProcessor& p, void* parentWindow, LV2UI_Write_Function writeFunction, LV2UI_Controller c,
              const LV2UI_Resize* resizeFeature, const LV2UI_Touch* touchFeature)
    : processor (p),
      table (p),
      portOfParameter ((size_t) p.getParameters().size(), -1),
      write (writeFunction),
      controller (c),
      resize (resizeFeature),
      touch (touchFeature)
{
    // Inverts the port table: if port 4 carries parameter 0, slot 0 becomes 4, and a parameter
    // without a port keeps -1.
    for (int i = 0; i < table.size(); ++i)
        if (table[i].kind == Lv2PortTable::Kind::parameter)
            portOfParameter[(size_t) table[i].parameterIndex] = i;

    messageThread->lend();
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return;
    // Comes first because addToDesktop asks for a semi-transparent window unless the component is
    // already opaque.
    editor->setOpaque (true);
    editor->addToDesktop (0, parentWindow);
    editor->setVisible (true);
    editor->addComponentListener (this);
    processor.addListener (this);
    askHostForSize();
}

Lv2Ui::~Lv2Ui()
{
    processor.removeListener (this);
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        // The processor forgets its active editor here, which has to happen while the editor still
        // exists.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    messageThread->reclaim();
}

LV2UI_Widget Lv2Ui::widget() const
{
    return editor != nullptr ? (LV2UI_Widget) editor->getWindowHandle() : nullptr;
}

int Lv2Ui::portOf (int parameterIndex) const
{
    return juce::isPositiveAndBelow (parameterIndex, (int) portOfParameter.size()) ? portOfParameter[(size_t) parameterIndex] : -1;
}

void Lv2Ui::portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof (float) || buffer == nullptr || port >= (uint32_t) table.size())
        return;
    const auto& entry = table[(int) port];
    if (entry.kind != Lv2PortTable::Kind::parameter)
        return;

    auto* parameter = static_cast<juce::RangedAudioParameter*> (processor.getParameters()[entry.parameterIndex]);
    const float value = *static_cast<const float*> (buffer);
    // NaN fails every comparison, so the clamp below would let it through to the parameter.
    if (! std::isfinite (value))
        return;
    const float normalised = parameter->convertTo0to1 (juce::jlimit (entry.minimum, entry.maximum, value));
    if (normalised == parameter->getValue())
        return;

    // The host's own value: shown, not written back to it.
    const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
    // The listener callback runs inside this call, while the flag is still set.
    parameter->setValueNotifyingHost (normalised);
}

void Lv2Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised)
{
    // Only the editor's changes, made on this (the message) thread; the plug-in's run passes
    // the host's values on the audio thread, and port_event passes them here.
    if (applyingHostValue || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    const int port = portOf (index);
    if (port < 0)
        return;
    auto* parameter = static_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    const float plain = parameter->convertFrom0to1 (normalised);
    write (controller, (uint32_t) port, sizeof (float), 0, &plain);
}

void Lv2Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (touch != nullptr && touch->touch != nullptr && portOf (index) >= 0)
        touch->touch (touch->handle, (uint32_t) portOf (index), true);
}

void Lv2Ui::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (touch != nullptr && touch->touch != nullptr && portOf (index) >= 0)
        touch->touch (touch->handle, (uint32_t) portOf (index), false);
}

int Lv2Ui::idle()
{
    messageThread->dispatchPending();
    // Zero asks the host to keep calling; nonzero would mean the UI was closed.
    return 0;
}

int Lv2Ui::hostResized (int width, int height)
{
    if (editor == nullptr)
        return 1;
    // A new size calls componentMovedOrResized, which reports it back to the host; an unchanged
    // size triggers no callback, so the exchange ends.
    if (editor->isResizable())
        editor->setSize (width, height);
    return 0;
}

void Lv2Ui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        askHostForSize();
}

void Lv2Ui::askHostForSize()
{
    if (editor != nullptr && resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, editor->getWidth(), editor->getHeight());
}
