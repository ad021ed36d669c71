/*
 * Carries the processor's state through LV2's store and retrieve callbacks as base-64 text. Both
 * directions use two URIDs mapped once in the constructor; without a map the key stays 0, and both
 * return an error before touching the processor. A restore changes the processor only after the
 * text has been found, its type checked and its contents decoded.
 */
#include "Lv2StateBridge.h"

#include <lv2/atom/atom.h>

#include <algorithm>

const juce::String& Lv2StateBridge::stateKey()
{
    static const juce::String key = juce::String (JucePlugin_LV2URI) + ":StateString";
    return key;
}

Lv2StateBridge::Lv2StateBridge (juce::AudioProcessor& p, const LV2_URID_Map* map) : processor (p)
{
    if (map == nullptr)
        return;
    key = map->map (map->handle, stateKey().toRawUTF8());
    atomString = map->map (map->handle, LV2_ATOM__String);
}

LV2_State_Status Lv2StateBridge::save (LV2_State_Store_Function store, LV2_State_Handle handle) const
{
    if (key == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    const auto text = bytes.toBase64Encoding();
    // The size includes the terminating zero, so 12 bytes of text are stored as 13. LV2 has the
    // host copy a POD value during the call, so the local text may go afterwards.
    return store (handle, key, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2StateBridge::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) const
{
    if (key == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, key, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // The text may or may not carry its terminating zero; it is read up to either end.
    const auto length = (size_t) (std::find (data, data + size, '\0') - data);
    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (juce::String::fromUTF8 (data, (int) length)))
        return LV2_STATE_ERR_UNKNOWN;
    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    return LV2_STATE_SUCCESS;
}
