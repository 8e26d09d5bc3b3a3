#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Makes a click on any of the program's windows count as the program being in front. The
        class library keeps that state from the windows' focus events, and closing a dialog can
        leave it off while the main window has the focus (the dialog's focus-out is handled after
        the main window's focus-in). Pop-up menus close at once while it is off, so the menu bar
        opened nothing until the user clicked into a field. A click on a window whose program is
        not in front gives that window the focus. Registers itself with the desktop on
        construction and unregisters on destruction. Message thread only. */
    class ActivateOnClick final : public juce::MouseListener
    {
    public:
        ActivateOnClick();
        ~ActivateOnClick() override;

        void mouseDown (const juce::MouseEvent& event) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivateOnClick)
    };
}
