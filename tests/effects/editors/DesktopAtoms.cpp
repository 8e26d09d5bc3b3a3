// Xvfb runs no window manager, so the window-type atoms that JUCE looks up with
// "only if exists" are missing and a temporary window (a value bubble, a pop-up menu) fails
// with BadAtom. Making them before JUCE connects lets such windows open in the tests. The
// connection stays open: an X server with no clients left resets and forgets its atoms.
#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace
{
    struct DesktopAtoms
    {
        DesktopAtoms()
        {
            if (std::getenv ("DISPLAY") == nullptr)
                return;
            display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return;
            for (const char* name : { "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                      "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                      "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_PING", "_NET_WM_PID",
                                      "_NET_WM_ICON", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS",
                                      "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE" })
                XInternAtom (display, name, False);
            XSync (display, False);
        }

        Display* display = nullptr;
    };

    const DesktopAtoms atoms;
}
