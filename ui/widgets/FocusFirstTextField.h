#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Gives the keyboard focus to the first text field inside the component (depth first)
        and selects its text, so typing replaces it. False when there is none. */
    bool focusFirstTextField (juce::Component& parent);
}
