#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Opens the dialog the options describe, modal and deleted when dismissed, at the size
        its content component has now (the window may not shrink it), with the keyboard focus
        in its first text field once it shows. Without a component to centre around, it is
        centred over the active window. Returns at once; message thread only. */
    void launchFitted (juce::DialogWindow::LaunchOptions& options);

    /** Opens the content as a fixed-size dialog under the title, in the look every one of the
        editor's dialogs shares (native title bar, Escape closes it), through launchFitted. */
    void launchDialog (std::unique_ptr<juce::Component> content, const juce::String& title);

    /** Brings the window to the front until the window manager has given it the keyboard, then
        puts the focus in the content's first text field (or on the window): for a window shown
        while others are still coming up. Returns at once; message thread only. */
    void focusWhenInFront (juce::TopLevelWindow& window, juce::Component& content);

    /** Deletes every dialog launchFitted opened that still exists, open or dismissed and not
        yet deleted: for shut-down, before the context their content refers to goes. */
    void closeFittedDialogs();
}
