#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

/** The LV2 state extension over the processor's own state: the same bytes the VST3 saves (the
    parameters, both channels' drawn curves and pitch steps), stored under the property that
    Quorvel's LV2 has always used, `<plug-in URI>:StateString`, as an atom:String in JUCE's
    base-64 text. Sessions and presets saved by earlier versions therefore load unchanged, and a
    session saved now opens in them too.

    A state restored here decides every value, the parameters included. The port values a host
    restores with it are not applied over it (see Lv2Plugin): sessions saved before the
    parameters were control ports hold none, and the host's defaults would undo the session. */
class Lv2StateBridge
{
public:
    Lv2StateBridge (juce::AudioProcessor&, const LV2_URID_Map* map);

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle) const;
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) const;

    static const juce::String& stateKey();

private:
    juce::AudioProcessor& processor;
    LV2_URID key = 0, atomString = 0;
};
