// Combo-box lists as a window manager meets them: a list stays open until the user chooses or
// leaves it, whatever the window manager tells the window meanwhile.

#include "ShellFixture.h"

#include "DisplaySupport.h"
#include "controls/batch/BatchWindow.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    // Openbox answers a click into a window with a configure message that repeats the window's
    // place, which JUCE takes for a title-bar drag that closes a list in a window of its own: the
    // batch window's "As" list closed as it opened, more often the slower the program answered.
    TEST (ShellLists, TheBatchWindowsListStaysOpenWhenTheWindowManagerRepeatsTheWindowsPlace)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.showBatchWindow();
        auto* window = app.getBatchWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (test::runMessagesUntil ([window] { return window->isShowing() && window->getPeer() != nullptr; }, 4000));
        shell.settle (300);

        // The pointer rests on the box, as after the click that opened the list.
        auto& list = window->getPanel().formatMenu;
        // The pointer's move must have arrived before the list opens: a move the list hears
        // late takes its highlight away from the keys.
        const auto rest = list.getScreenBounds().getCentre();
        juce::Desktop::setMousePosition (rest);
        ASSERT_TRUE (test::runMessagesUntil ([rest]
        {
            return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == rest;
        }, 2000));
        shell.settle (300);
        list.showPopup();
        ASSERT_TRUE (test::runMessagesUntil ([&list] { return list.isPopupActive(); }, 2000));
        shell.settle (200);
        test::sendConfigureLikeAWindowManager (window->getPeer()->getNativeHandle());
        shell.settle (500);
        EXPECT_TRUE (list.isPopupActive()) << "the list closed by itself";

        // It still takes a choice: the next format, by the keyboard.
        const auto next = list.getItemId (list.getSelectedItemIndex() + 1);
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr);
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (test::runMessagesUntil ([&list] { return ! list.isPopupActive(); }, 2000));
        EXPECT_EQ (list.getSelectedId(), next);
    }
}
