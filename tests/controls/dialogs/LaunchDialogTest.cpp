/*
 * Opens a plain component through launchDialog and checks the window's size, frame and modality,
 * then closes it with Escape and checks that the window and its content are both deleted.
 */
#include "controls/dialogs/LaunchFitted.h"

#include "DisplaySupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    // Every dialog of the editor opens through launchDialog: one look, one way to close it.
    TEST (LaunchDialog, OpensAtTheContentsSizeUnderTheTitleAndEscapeClosesIt)
    {
        test::prepareDisplay();
        auto content = std::make_unique<juce::Component>();
        content->setSize (321, 123);
        // Ownership moves to the dialog on the next line; the safe pointer still reaches the
        // content and turns null once it is deleted.
        juce::Component::SafePointer<juce::Component> inside (content.get());
        launchDialog (std::move (content), "Plain Dialog");

        auto* window = test::findDialogWindow ("Plain Dialog");
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getContentComponent(), inside.getComponent());
        EXPECT_EQ (inside->getWidth(), 321);
        EXPECT_EQ (inside->getHeight(), 123);
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_FALSE (window->isResizable());
        EXPECT_TRUE (window->isCurrentlyModal());

        juce::Component::SafePointer<juce::DialogWindow> safe (window);
        ASSERT_TRUE (static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // The window is deleted through the message loop after the key was handled, so its safe
        // pointer is awaited.
        test::runMessagesUntil ([&] { return safe == nullptr; }, 2000);
        EXPECT_EQ (safe.getComponent(), nullptr);
        EXPECT_EQ (inside.getComponent(), nullptr);
        closeFittedDialogs();
    }
}
