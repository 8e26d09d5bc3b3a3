#include "DisplaySupport.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace varn::test
{
    void prepareDisplay()
    {
        static Display* const display = []
        {
            auto* d = XOpenDisplay (nullptr);
            if (d != nullptr)
            {
                for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                          "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                          "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL" })
                    XInternAtom (d, name, False);
                XSync (d, False);
            }
            return d;
        }();
        (void) display;
    }
}
