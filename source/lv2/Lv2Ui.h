#pragma once

#include "Lv2MessageThread.h"
#include "Lv2PortTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/ui/ui.h>

/** The X11 UI: Quorvel's own editor embedded in the host's ui:parent window.

    It reaches the processor through instance access (the editor needs the drawn data and the
    analysers, which no port carries). A change made in the editor goes to the host as a write
    to the parameter's control port, inside ui:touch gestures where the host offers them, so that
    a host records it as automation and shows it on its own controls; a port the host changes
    comes back through port_event and moves the editor's control.

    While it is open, the host's UI thread is JUCE's message thread (Lv2MessageThread::lend),
    driven by the host's idle calls. */
class Lv2Ui : private juce::AudioProcessorListener,
              private juce::ComponentListener
{
public:
    Lv2Ui (juce::AudioProcessor&, void* parentWindow, LV2UI_Write_Function, LV2UI_Controller,
           const LV2UI_Resize* resize, const LV2UI_Touch* touch);
    ~Lv2Ui() override;

    LV2UI_Widget widget() const;
    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();
    int hostResized (int width, int height);

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    int portOf (int parameterIndex) const;
    void askHostForSize();

    juce::SharedResourcePointer<Lv2MessageThread> messageThread;
    juce::AudioProcessor& processor;
    const Lv2PortTable table;
    std::vector<int> portOfParameter;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool applyingHostValue = false;
};
