#include "app/shell/ActivateOnClick.h"

#include "DisplaySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        struct OneMenu final : juce::MenuBarModel
        {
            juce::StringArray getMenuBarNames() override { return { "File" }; }
            juce::PopupMenu getMenuForIndex (int, const juce::String&) override
            {
                juce::PopupMenu menu;
                menu.addItem (1, "Open...");
                return menu;
            }
            void menuItemSelected (int, int) override {}
        };
    }

    // A window the window system never focused (as after a dialog closed whose focus-out came
    // last): the program is not in front, and a menu opened from the bar closes at once unless
    // the click brings the program to the front.
    TEST (ShellActivateOnClick, AClickOnTheMenuBarKeepsItsMenuOpen)
    {
        test::prepareDisplay();
        OneMenu model;
        juce::DocumentWindow window ("Menu", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (true);
        window.setMenuBar (&model);
        window.setBounds (100, 100, 400, 200);
        window.setVisible (true);
        test::runMessagesUntil ([] { return false; }, 200);

        auto* bar = window.getMenuBarComponent();
        ASSERT_NE (bar, nullptr);
        const auto clickMenu = [&] (ActivateOnClick* activate)
        {
            const juce::Point<float> at (12.0f, (float) bar->getHeight() / 2.0f);
            const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                                         1.0f, 0, 0, 0, 0, bar, bar, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
            bar->mouseDown (down);
            if (activate != nullptr)
                activate->mouseDown (down);
            test::runMessagesUntil ([] { return false; }, 400);
            return juce::PopupMenu::dismissAllActiveMenus();
        };

        // The focus leaves for a window that isn't the program's (as when a dialog's focus-out is
        // handled after the main window's focus-in): the program is no longer in front.
        window.getPeer()->grabFocus();
        test::runMessagesUntil ([] { return false; }, 300);
        juce::ChildProcess toRoot;
        ASSERT_TRUE (toRoot.start (juce::StringArray { "sh", "-c", "xdotool windowfocus $(xwininfo -root | awk '/Window id/ {print $4}')" }));
        toRoot.waitForProcessToFinish (5000);
        test::runMessagesUntil ([] { return false; }, 300);
        ASSERT_FALSE (juce::Process::isForegroundProcess());
        EXPECT_FALSE (clickMenu (nullptr)) << "the class library closes menus of a program not in front";

        ActivateOnClick activate;
        EXPECT_TRUE (clickMenu (&activate)) << "the menu stays open";
        EXPECT_TRUE (juce::Process::isForegroundProcess());
        window.setMenuBar (nullptr);
    }
}
