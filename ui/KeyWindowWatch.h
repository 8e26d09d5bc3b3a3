#pragma once

#include <functional>

namespace varn
{
    /** Tells the callback, whenever it changes, whether the keyboard belongs to something
        other than the program's ordinary windows: true while a modal window or dialog is up,
        false once the program's own window has the keyboard again. Polls on the message
        thread; a new call replaces the callback, an empty one stops the watch. */
    void watchKeyWindow (std::function<void (bool)> callback);
}
