#pragma once

namespace varn
{
    /** Keeps X events from waiting unseen in Xlib's queue.

        JUCE reads X events only when the server's socket becomes readable. A round trip that
        JUCE makes itself (the XSync after destroying a window) reads the events the server sent
        meanwhile into Xlib's queue, so they wait there until some other event arrives: closing
        a menu or a dialog over an idle window left its picture on the window, whose Expose sat
        in the queue, until the next mouse move. Only the program's own work with the server
        fills that queue: Xlib's after-request hook asks for a look at it (no round trip) on the
        message loop's next pass, and looks again every 15 ms while the queue still holds events or
        a window's shared-memory paint is unanswered (the class library's frame timer reads
        events in as it looks for the answer). When the queue holds events, the program's own
        message window is sent a message: the server's echo makes the socket readable and JUCE
        handles everything queued. While the program makes no requests, nothing wakes.

        Linux only; does nothing elsewhere or without a display. Message thread. */
    namespace XEventPump
    {
        /** Installs the check for the rest of the program's life (once; later calls do nothing). */
        void start();

        /** One check now; true when events were waiting and the nudge went out. */
        bool checkNow();
    }
}
