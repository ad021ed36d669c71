#include "XDisplaySupport.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

bool openableDisplayWithWindowStateAtom()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS" })
        XInternAtom (display, name, False);
    // The connection stays open: an X server without clients resets and forgets the atoms.
    return true;
}
