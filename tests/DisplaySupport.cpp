#include "DisplaySupport.h"

#include <X11/Xlib.h>

#include <cstdint>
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

    void sendConfigureLikeAWindowManager (void* nativeHandle)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const auto window = (Window) reinterpret_cast<uintptr_t> (nativeHandle);
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, attributes.root, 0, 0, &x, &y, &child);

        XEvent event {};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.send_event = True;
        event.xconfigure.display = display;
        event.xconfigure.event = window;
        event.xconfigure.window = window;
        event.xconfigure.x = x;
        event.xconfigure.y = y;
        event.xconfigure.width = attributes.width;
        event.xconfigure.height = attributes.height;
        event.xconfigure.border_width = attributes.border_width;
        event.xconfigure.above = None;
        event.xconfigure.override_redirect = False;
        XSendEvent (display, window, False, StructureNotifyMask, &event);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

namespace
{
    // Every binary that links this prepares the display before its first test.
    const bool displayPrepared = (varn::test::prepareDisplay(), true);
}
