#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn::DesktopWindows
{
    /** Adds the listener to every window on the desktop for the mouse events of all that is in
        it; a window that has it already keeps it once. A global mouse listener hears the same
        events, but while there is one the class library asks the window system for the pointer
        ten times a second. Call again when windows may have come (at each focus change). */
    void addMouseListener (juce::MouseListener& listener, const juce::Component* except = nullptr);
    void removeMouseListener (juce::MouseListener& listener);
}
