#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** True while the component sits in a window the user cannot see: the component or one of its
    parents is hidden, its window is minimised, or a window that holds it is unmapped. The last
    case is how Ardour closes a plug-in window: it hides its own window and keeps the editor in
    it, and JUCE's own checks (isShowing) still answer true then.

    A component on no window at all, as when a tool or a test draws it into an image, is not in a
    hidden window. */
bool isInHiddenWindow (const juce::Component& component);
