#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Puts the keyboard focus into the top-left editable text field of a form (the smallest
        screen y, then x) and selects its text, so typing replaces it. Hidden, disabled and
        read-only fields are passed over; without a field the form itself takes the focus when
        it wants it. */
    void focusFirstTextField (juce::Component& form);
}
