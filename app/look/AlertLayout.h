#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Fits an alert window to the text it draws. JUCE 7 lays an alert out as if its title sat
        in a band of its own above the message, then leaves the buttons at the bottom of a window
        sized for both, so every box shows a tall empty band between the text and its buttons.
        These measure the text as drawn and move everything below it up. Message thread only. */
    namespace AlertLayout
    {
        /** The gap between the text's last line and what follows it (buttons, fields). */
        constexpr int gapBelowText = 16;

        /** The window's y of the bottom of the text's last drawn line. */
        int getTextBottom (juce::AlertWindow&);

        /** The top of the highest component under the text: a button, a field, a bar. */
        int getContentTop (juce::AlertWindow&);

        /** Moves the buttons and fields up to sit gapBelowText under the text and shrinks the
            window by as much, keeping its centre. Does nothing where they already sit so. */
        void fit (juce::AlertWindow&);

        /** True when the window is laid out as fit leaves it (within a pixel or two). */
        bool isFitted (juce::AlertWindow&);
    }
}
