// The X11 declarations of JUCE's window system, for the map state of the editor's window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "host/HiddenWindow.h"

namespace
{
#if JUCE_LINUX || JUCE_BSD
/** IsViewable needs the window and every window above it mapped; an unmapped parent leaves a
    mapped child "unviewable". A window the server cannot describe counts as visible. */
bool isViewable (void* nativeHandle)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || nativeHandle == nullptr)
        return true;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint) nativeHandle,
                                                               &attributes) == 0)
        return true;
    return attributes.map_state == IsViewable;
}
#else
bool isViewable (void*)
{
    return true;
}
#endif
} // namespace

bool isInHiddenWindow (const juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    return ! component.isShowing() || ! isViewable (peer->getNativeHandle());
}
