#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Whether a click asks for a control's second meaning (normal speed, solo only this track,
        move the view without playing, one sample). Common window managers (openbox, xfwm4,
        older KWin) take Alt+click to move the window, so the click never reaches the program:
        Shift or Ctrl held asks for it too, on controls where neither means anything else, and
        Alt still does where it gets through. */
    inline bool isOptionClick (const juce::ModifierKeys& mods)
    {
        return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    }
}
