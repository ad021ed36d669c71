#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** What an LV2 host needs to hear from Quorvel beyond what JUCE 7.0.5's LV2 wrapper sends.

    The wrapper reports a parameter's value to the host (a patch:Set on its output) only when that
    value changes, so a host whose controls start at zero never learns the values that a new
    instance or a restored state brings. reportAllValues() passes every parameter's current value
    through the parameter's own change path once, which marks each one as changed for the
    wrapper's next run, without changing any value.

    An edit made in Quorvel's own editor reaches the host as a patch:Set, which Ardour 7 does not
    count as a change to the session. The end of every gesture therefore also raises the
    non-parameter state-change notice, which the wrapper sends as state:StateChanged and Ardour
    answers by marking the session modified.

    Both happen on the caller's thread: the message thread or the host's state and instantiation
    calls, never the audio thread. */
class Lv2HostUpdates : private juce::AudioProcessorListener
{
public:
    explicit Lv2HostUpdates (juce::AudioProcessor&);
    ~Lv2HostUpdates() override;

    void reportAllValues();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2HostUpdates)
};
