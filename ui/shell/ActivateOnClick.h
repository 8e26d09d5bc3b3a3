#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Makes a click on any of the program's windows count as the program being in front. The
        class library keeps that state from the windows' focus events, and closing a dialog can
        leave it off while the main window has the focus (the dialog's focus-out is handled after
        the main window's focus-in). Pop-up menus close at once while it is off, so the menu bar
        opened nothing until the user clicked into a field. A click on a window whose program is
        not in front gives that window the focus. Listens to each of the program's windows (no
        global mouse listener, which would keep the desktop polling the pointer), again at each
        change of the keyboard focus, which every new window brings. Message thread only. */
    class ActivateOnClick final : public juce::MouseListener,
                                  private juce::FocusChangeListener
    {
    public:
        ActivateOnClick();
        ~ActivateOnClick() override;

        void mouseDown (const juce::MouseEvent& event) override;
        /** Listens to every window on the desktop; done at each focus change. */
        void listenToWindows();

    private:
        void globalFocusChanged (juce::Component*) override { listenToWindows(); }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivateOnClick)
    };
}
