#pragma once

/** True when an X display can be opened. JUCE looks up the window-manager atoms (WM_STATE,
    _NET_WM_WINDOW_TYPE, ...) without creating them; on a bare X server (xvfb-run) it then uses
    atom 0 and X ends the process. So this creates them: call it before JUCE first opens the
    display. */
bool openableDisplayWithWindowStateAtom();
