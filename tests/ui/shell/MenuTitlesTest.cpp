// The menu bar as the mouse meets it under a window manager: each title clicked once, right after
// a dialog, a window or a menu command has closed, opens its menu on the X display.

#include "ShellFixture.h"
#include "ProgramOutput.h"

#include "ui/shell/MenuBarHelp.h"

#include "WindowSearch.h"
#include "XdoTool.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;
    using test::xdotool;

    namespace
    {
        /** Whether the X server shows a pop-up menu: what is mapped, not what the components think. */
        bool menuMapped()
        {
            // The anchors make xdotool match the whole window name, so a window that merely has
            // "menu" somewhere in its name is not counted.
            const auto found = test::programOutput ({ "xdotool", "search", "--onlyvisible", "--name", "^menu$" });
            // The search prints one line for each window it finds, so blank output means no menu.
            // No output at all, as when the tool could not be run, counts the same.
            return found.has_value() && found->trim().isNotEmpty();
        }

        // True only if a menu appears within two seconds of a single click and is still mapped
        // half a second later. A menu that flashes up and closes again therefore counts as not
        // opened.
        bool menuOpensOnClick (juce::Point<int> title)
        {
            xdotool ({ "mousemove", juce::String (title.x), juce::String (title.y), "click", "1" });
            if (! test::runMessagesUntil ([] { return menuMapped(); }, 2000))
                return false;
            test::runMessagesUntil ([] { return false; }, 500);   // and it stays
            return menuMapped();
        }

        void closeMenus()
        {
            // Escape is the user's way and is tried first. Only if a menu is still mapped after a
            // second are the menus dismissed from inside the program, so that one stuck menu does
            // not spoil the rounds that follow.
            xdotool ({ "key", "Escape" });
            if (! test::runMessagesUntil ([] { return ! menuMapped(); }, 1000))
                juce::PopupMenu::dismissAllActiveMenus();
            test::runMessagesUntil ([] { return ! menuMapped(); }, 2000);
        }
    }

    TEST (ShellMenuTitles, WithAWindowManagerEachTitleOpensOnTheFirstClickAfterAWindowCloses)
    {
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        ShellFixture shell;
        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");
        const auto file = shell.writeAudio ("tone.wav", 2, 44100.0, 3 * 44100);
        auto& app = shell.start (file.getFullPathName().quoted());
        ASSERT_TRUE (shell.waitForLoads());
        auto* window = app.findFrontWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (test::runMessagesUntil ([window] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }, 5000));
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
        ASSERT_NE (bar, nullptr);

        // Looks for a visible window by the start of its name, so whatever follows "Change Gain"
        // in the title does not matter.
        const auto gainDialog = []
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w->isVisible() && w->getName().startsWith ("Change Gain"))
                    return true;
            return false;
        };
        // Takes the three ways of closing something in turn: round 0 a dialog, round 1 the
        // Settings window, round 2 a menu command, round 3 the dialog again. It never fails the
        // test itself; the text it returns, success or trouble, ends up in the message of the
        // title check.
        const auto closeSomething = [&] (int round) -> juce::String
        {
            switch (round % 3)
            {
                case 0:
                    app.showDebugDialog ("process:GAIN");
                    if (! test::runMessagesUntil (gainDialog, 4000))
                        return "no Change Gain dialog";
                    // Lets the dialog settle before Escape is sent, since being visible does not
                    // yet mean that it has the keyboard.
                    test::runMessagesUntil ([] { return false; }, 400);
                    xdotool ({ "key", "Escape" });
                    return test::runMessagesUntil ([&] { return ! gainDialog(); }, 4000)
                               ? "the Change Gain dialog" : "Escape left the dialog up";
                case 1:
                    xdotool ({ "key", "ctrl+comma" });
                    // Being visible is not enough: Ctrl+W goes to the window in front, so Settings
                    // must be active or another window would get the key.
                    if (! test::runMessagesUntil ([] { auto* w = test::findTopLevelWindow ("Settings"); return w != nullptr && w->isActiveWindow(); }, 4000))
                        return "no Settings window in front";
                    xdotool ({ "key", "ctrl+w" });
                    // Closing may delete the window or just hide it, and either one counts.
                    return test::runMessagesUntil ([] { auto* w = test::findTopLevelWindow ("Settings"); return w == nullptr || ! w->isVisible(); }, 4000)
                               ? "the Settings window" : "Ctrl+W left Settings up";
                default:
                {
                    // A command chosen from a menu by its keys.
                    const auto action = getMenuBarTitleArea (*bar, "Action").getCentre();
                    if (! menuOpensOnClick (action))
                        return "no Action menu";
                    // Down highlights the first item that can be chosen and Return picks it, so
                    // the menu closes by running a command instead of being dismissed.
                    xdotool ({ "key", "Down", "Return" });
                    return test::runMessagesUntil ([] { return ! menuMapped(); }, 2000) ? "a menu command" : "the menu stayed";
                }
            }
        };

        const auto names = bar->getModel()->getMenuBarNames();
        ASSERT_GE (names.size(), 9);
        // Two passes over the titles, so that a title can follow different closings. With ten
        // titles, title 0 comes up in round 0 after the dialog (0 % 3 = 0) and in round 10 after
        // Settings (10 % 3 = 1).
        for (int round = 0; round < 2 * names.size(); ++round)
        {
            const auto name = names[round % names.size()];
            const auto closed = closeSomething (round);
            test::runMessagesUntil ([] { return false; }, 200);
            const auto title = getMenuBarTitleArea (*bar, name).getCentre();
            EXPECT_TRUE (menuOpensOnClick (title)) << name << " after " << closed;
            // The next round must begin with no menu mapped, or menuOpensOnClick would take the
            // old menu for the new one.
            closeMenus();
        }
    }
}
