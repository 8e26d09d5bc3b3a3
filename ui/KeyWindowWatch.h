#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varn
{
    /** Tells the callback, whenever it changes, whether plain shortcuts (keys without Ctrl or
        Alt) must go off because a window of another kind has the keyboard (true) or may come
        back (false). X11 has no system panels or sheets that take the program's keys, so
        here only the keyboard's return to one of the program's windows reports (false).
        A new call replaces the callback; an empty one stops the watch. Message thread only. */
    void watchKeyWindow (std::function<void (bool)> callback);

    namespace KeyWindowWatch
    {
        /** Reports a state with its reason: logs and calls the callback when it changed. */
        void report (bool off, const juce::String& reason);
    }
}
