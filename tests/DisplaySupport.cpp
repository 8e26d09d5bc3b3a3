#include "DisplaySupport.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace varn::test
{
    namespace
    {
        // The program ignores X errors (a window gone before a query reaches the server) through
        // the handler the class library installs for applications; a test binary is not one, and
        // Xlib's default handler would end it.
        int ignoreXError (Display*, XErrorEvent*) { return 0; }
    }

    void prepareDisplay()
    {
        static Display* const display = []
        {
            auto* d = XOpenDisplay (nullptr);
            if (d != nullptr)
            {
                XSetErrorHandler (ignoreXError);
                // The window-type names serve temporary windows (value bubbles, pop-up menus).
                for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                          "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_ICON", "_NET_WM_ALLOWED_ACTIONS",
                                          "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE",
                                          "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                          "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                          "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE" })
                    XInternAtom (d, name, False);
                XSync (d, False);
            }
            return d;
        }();
        (void) display;
    }
}

namespace
{
    // Every binary that links this prepares the display before its first test.
    const bool displayPrepared = (varn::test::prepareDisplay(), true);
}
