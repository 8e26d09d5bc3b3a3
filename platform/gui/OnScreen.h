#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Whether a component shows in a window that is not minimised, as `juce::Component::isShowing`
        says, for what asks at every frame: the class library reads the window's state from the X
        server at each call (a round trip on the message thread), so the answer for each window is
        kept for a second. A component hidden or taken off its window is seen at once.
        Message thread. */
    bool isOnScreen (const juce::Component&);
}
