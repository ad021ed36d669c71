// The LV2 plug-in's entry point: the descriptor through which a host creates, connects, runs and
// frees instances of Lv2Plugin, and reaches its state.
#include "Lv2Plugin.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>

namespace
{
// Sound because each handle the host passes back is the Lv2Plugin pointer that instantiate
// returned.
Lv2Plugin& pluginOf (LV2_Handle handle)
{
    return *static_cast<Lv2Plugin*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    // An exception must not cross the C interface into the host, so a throw from the constructor
    // becomes a null handle, LV2's sign that instantiation failed.
    try
    {
        return new Lv2Plugin (rate, features);
    }
    catch (...)
    {
        return nullptr;
    }
}

const void* extensionData (const char* uri)
{
    // Static, since the host keeps using the returned pointer after this call. The lambdas capture
    // nothing, which lets them convert to the plain C function pointers the struct holds.
    static const LV2_State_Interface state {
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return pluginOf (h).saveState (store, handle); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return pluginOf (h).restoreState (retrieve, handle); }
    };
    if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;
    return nullptr;
}

const LV2_Descriptor descriptor {
    JucePlugin_LV2URI,
    instantiate,
    [] (LV2_Handle h, uint32_t port, void* data) { pluginOf (h).connect (port, data); },
    [] (LV2_Handle h) { pluginOf (h).activate(); },
    [] (LV2_Handle h, uint32_t samples) { pluginOf (h).run (samples); },
    [] (LV2_Handle h) { pluginOf (h).deactivate(); },
    [] (LV2_Handle h) { delete static_cast<Lv2Plugin*> (h); },
    extensionData
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts ask for index 0, 1, 2 and so on until they get null, so the null at index 1 ends the
    // list.
    return index == 0 ? &descriptor : nullptr;
}
