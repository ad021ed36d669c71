// The LV2 UI's entry point: the X11 UI (Lv2Ui) and the interfaces a host asks it for.
#include "Lv2Plugin.h"
#include "Lv2Ui.h"

#include <lv2/instance-access/instance-access.h>

#include <cstring>

namespace
{
// Returns the data of the first feature with this URI; null stands equally for no array, no match
// and a feature without data, so callers need a single test.
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

Lv2Ui& uiOf (LV2UI_Handle handle)
{
    return *static_cast<Lv2Ui*> (handle);
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
                          LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = static_cast<Lv2Plugin*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));
    // Instance access and a parent window are required, whereas missing resize or touch data
    // reaches Lv2Ui as null and turns those calls off.
    if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;

    auto ui = std::make_unique<Lv2Ui> (plugin->getProcessor(), parent, write, controller,
                                       static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                                       static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)));
    *widget = ui->widget();
    // Without a window handle there is nothing to embed; leaving here lets the unique_ptr run
    // ~Lv2Ui, which hands the message thread back.
    if (*widget == nullptr)
        return nullptr;
    // From here the host owns the object, until the descriptor's cleanup function deletes it.
    return ui.release();
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h) { return uiOf (h).idle(); } };
    // The host passes the UI's handle as the first argument, so the struct's own handle field
    // stays null.
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle h, int width, int height)
                                       { return uiOf (h).hostResized (width, height); } };
    if (uri == nullptr)
        return nullptr;
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    return nullptr;
}

const LV2UI_Descriptor descriptor {
    JucePlugin_LV2URI ":UI",
    instantiate,
    [] (LV2UI_Handle h) { delete static_cast<Lv2Ui*> (h); },
    [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    { uiOf (h).portEvent (port, size, format, buffer); },
    extensionData
};
} // namespace

// Hosts count up from 0 until they get null, so this announces a single UI.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
