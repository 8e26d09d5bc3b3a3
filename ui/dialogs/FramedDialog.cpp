/*
 * Puts a component into a fixed-size native window that takes ownership of it and is dismissed
 * with Escape or its close button.
 */
#include "ui/dialogs/FramedDialog.h"

namespace varn
{
    void launchFramedDialog (std::unique_ptr<juce::Component> content, const juce::String& title)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = title;
        options.content.setOwned (content.release());
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;     // framed, moved and closed as the desktop's other windows
        options.resizable = false;
        options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
        // Returns at once, leaving the window in a modal state; JUCE deletes it with its content
        // on dismissal.
        options.launchAsync();
    }
}
