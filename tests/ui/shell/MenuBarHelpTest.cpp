// The menu bar's help services here: a title's area in the front window's bar, no system menu
// to open onto an item, and a guide link's item popped up under its menu's title.

#include "ShellFixture.h"
#include "ProgramOutput.h"

#include "app/CommandTable.h"
#include "ui/shell/MenuBarHelp.h"
#include "ui/HelpWindow.h"
#include "controls/dialogs/SettingsWindow.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        /** How many windows of that exact name the X server shows (mapped), whatever the
            program's components believe. */
        int mappedWindowsNamed (const juce::String& name)
        {
            const auto output = test::programOutput ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" });
            if (! output.has_value())
                return -1;
            const auto found = output->trim();
            return found.isEmpty() ? 0 : juce::StringArray::fromLines (found).size();
        }
    }

    TEST (MenuBarHelp, TitlesSitSideBySideInTheFrontWindowsBar)
    {
        ShellFixture shell;
        auto& app = shell.start();
        shell.settle (200);

        const auto file = getMacMenuBarTitleArea ("File"), edit = getMacMenuBarTitleArea ("Edit");
        ASSERT_FALSE (file.isEmpty());
        EXPECT_EQ (edit.getX(), file.getRight());
        EXPECT_EQ (edit.getY(), file.getY());
        EXPECT_GT (file.getHeight(), 10);
        EXPECT_TRUE (getMacMenuBarTitleArea ("No Such Menu").isEmpty());
        EXPECT_FALSE (showMacMenuItem ({ "File" }, "Open..."));

        // A "menu:" link pops the item's menu up just below its title.
        app.showGuide ({});
        auto* window = app.getHelpWindow();
        ASSERT_NE (window, nullptr);
        window->getContent().follow ("menu:Open...");
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 3000));
        auto* popup = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        ASSERT_NE (popup, nullptr);
        EXPECT_NEAR (popup->getScreenY(), file.getBottom(), 8);
        EXPECT_NEAR (popup->getScreenX(), file.getX(), 8);
        // Asking Settings whether the item is one of its toggles leaves it shut when it is not:
        // no window of that name is mapped on the display.
        EXPECT_EQ (mappedWindowsNamed ("Settings"), 0);
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));

        // A process, listed from the installed set, pops up under DSP.
        const auto dsp = getMacMenuBarTitleArea ("DSP");
        ASSERT_FALSE (dsp.isEmpty());
        window->getContent().follow ("menu:Phase Vocoder...");
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 3000));
        popup = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        ASSERT_NE (popup, nullptr);
        EXPECT_NEAR (popup->getScreenX(), dsp.getX(), 8);
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));

        auto keep = getFrontMenuBar;
        getFrontMenuBar = nullptr;
        EXPECT_TRUE (getMacMenuBarTitleArea ("File").isEmpty());
        getFrontMenuBar = keep;
    }
}
