#include "ui/shell/ActivateOnClick.h"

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

    // Another program has the focus, and the click on the menu bar reaches us before the window
    // manager's activation does (a loaded machine, or a dialog's focus-out handled last): the
    // class library closes a menu of a program not in front at once, so the click has to bring
    // the program to the front.
    TEST (ShellActivateOnClick, WithAWindowManagerAClickOnTheMenuBarKeepsItsMenuOpen)
    {
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        test::prepareDisplay();
        OneMenu model;
        juce::DocumentWindow window ("Menu", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (true);
        window.setMenuBar (&model);
        window.setBounds (100, 100, 400, 200);
        window.setVisible (true);
        ASSERT_TRUE (test::runMessagesUntil ([&] { window.toFront (true); return window.getPeer()->isFocused(); }, 5000));
        ASSERT_TRUE (test::runMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 3000));

        auto* bar = window.getMenuBarComponent();
        ASSERT_NE (bar, nullptr);
        const auto clickMenu = [&] (ActivateOnClick* activate)
        {
            const juce::Point<float> at (12.0f, (float) bar->getHeight() / 2.0f);
            const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                                         1.0f, 0, 0, 0, 0, bar, bar, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
            bar->mouseDown (down);
            if (activate != nullptr)
                activate->mouseDown (down);      // as the desktop's listeners hear it, after the bar
            test::runMessagesUntil ([] { return false; }, 400);
            return juce::PopupMenu::dismissAllActiveMenus();
        };

        juce::ChildProcess other;
        ASSERT_TRUE (other.start (juce::StringArray { "xmessage", "-name", "varn-other", "-geometry", "+700+500", "another program" }));
        const auto otherFront = [&]
        {
            juce::ChildProcess activate;
            activate.start (juce::StringArray { "sh", "-c", "xdotool search --name varn-other windowactivate --sync 2>/dev/null" });
            activate.waitForProcessToFinish (2000);
            return test::runMessagesUntil ([] { return ! juce::Process::isForegroundProcess(); }, 1000);
        };
        ASSERT_TRUE (test::runMessagesUntil ([&] { return otherFront(); }, 10000));
        EXPECT_FALSE (clickMenu (nullptr)) << "the class library closes menus of a program not in front";

        ASSERT_TRUE (otherFront());
        ActivateOnClick activate;
        EXPECT_TRUE (clickMenu (&activate)) << "the menu stays open";
        EXPECT_TRUE (juce::Process::isForegroundProcess());
        other.kill();
        window.setMenuBar (nullptr);
    }
}
