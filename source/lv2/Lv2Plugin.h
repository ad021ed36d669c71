#pragma once

#include "Lv2MessageThread.h"
#include "Lv2Options.h"
#include "Lv2PortTable.h"
#include "Lv2StateBridge.h"
#include "Lv2TimePosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>

#include <atomic>
#include <memory>
#include <vector>

/** One LV2 instance of Quorvel: the processor behind the ports of Lv2PortTable.

    Every run reads the control ports and passes each value that moved to its parameter the way
    JUCE's VST3 wrapper passes a host change (the parameter's value, then its listeners), so that
    smoothing and switch fades behave as in the VST3. A run of any length is processed in pieces
    no longer than the block length the processor was prepared for. Atom ports are optional:
    without them there is no transport and no notices.

    Parameters after a state restore: the state decides. The next run takes the control ports'
    values as they stand as already applied, and only a value that moves after that reaches the
    processor (see Lv2StateBridge). */
class Lv2Plugin : private juce::AudioProcessorListener
{
public:
    Lv2Plugin (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin() override;

    void connect (uint32_t port, void* data);
    void activate();
    void run (uint32_t samples);
    void deactivate();

    LV2_State_Status saveState (LV2_State_Store_Function, LV2_State_Handle);
    LV2_State_Status restoreState (LV2_State_Retrieve_Function, LV2_State_Handle);

    juce::AudioProcessor& getProcessor() { return *processor; }

private:
    void applyControlPorts();
    void processPiece (int offset, int length);
    void writeNotices();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    juce::SharedResourcePointer<Lv2MessageThread> messageThread;
    std::unique_ptr<juce::AudioProcessor> processor;
    const double sampleRate;
    const Lv2Options options;
    const Lv2PortTable table;
    Lv2StateBridge state;
    Lv2TimePosition time;

    std::vector<void*> connections;
    std::vector<std::pair<size_t, juce::RangedAudioParameter*>> parameterPorts;  // port index, its parameter
    std::vector<float> appliedValues;  // per port, the control value last passed on
    std::atomic<bool> takePortsAsApplied { false };
    std::atomic<bool> stateChanged { false };
    bool prepared = false;

    juce::AudioBuffer<float> buffer;  // refers to the host's buffers, never allocates
    juce::AudioBuffer<float> spare;   // for unconnected outputs
    juce::MidiBuffer midi;
    int audioIn[2], audioOut[2], enabledPort, freeWheelingPort, latencyPort, timePort, notifyPort;
    LV2_URID atomSequence = 0, atomObject = 0, stateChangedUrid = 0;
};
