/*
 * Listens to the processor from construction to destruction, so the processor must outlive this
 * object.
 */
#include "host/Lv2HostUpdates.h"

Lv2HostUpdates::Lv2HostUpdates (juce::AudioProcessor& p) : processor (p)
{
    processor.addListener (this);
}

Lv2HostUpdates::~Lv2HostUpdates()
{
    processor.removeListener (this);
}

void Lv2HostUpdates::reportAllValues()
{
    for (auto* parameter : processor.getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void Lv2HostUpdates::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    // This also calls back audioProcessorChanged here, whose empty body keeps it from looping.
    processor.updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}
