// The real user guide against the program: its chapters, its links into the menus, its
// anchors and pictures, and a Menu Reference line for every command item of the menu bar.

#include "ShellFixture.h"

#include "app/CommandTable.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/VarnApplication.h"
#include "ui/HelpWindow.h"
#include "ui/UserGuide.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // Walks a menu and its submenus and appends the id and full path of each command item,
        // such as "File > Save As...". A submenu's own title is followed, not collected. Items
        // without a command manager or with id 0, such as separators, are left out.
        void collectCommands (const juce::PopupMenu& menu, const juce::String& path, std::vector<std::pair<int, juce::String>>& found)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.subMenu != nullptr)
                    collectCommands (*item.subMenu, path + " > " + item.text, found);
                else if (item.commandManager != nullptr && item.itemID != 0)
                    found.emplace_back (item.itemID, path + " > " + item.text);
            }
        }
    }

    // Checks both directions: links, anchors and pictures in the guide must resolve in the
    // program, and commands in the menus must be linked from the guide's Menu Reference.
    TEST (GuideContent, EveryLinkLeadsSomewhereAndEveryMenuItemIsDescribed)
    {
        const auto& guide = UserGuide::getBuiltIn();
        const auto& chapters = guide.getChapters();
        // The exact count matters further down, where the Menu Reference is picked by its index.
        // Adding a chapter stops the test here first.
        ASSERT_EQ (chapters.size(), 13u);
        for (const auto& chapter : chapters)
            EXPECT_TRUE (chapter.title.isNotEmpty());
        // A lookup that finds nothing gives a negative chapter, so 0 or more means found.
        EXPECT_GE (guide.find ("varn-8-quick-start", -1).chapter, 0);
        EXPECT_GE (guide.findHeading ("What's New").chapter, 0);

        for (const auto& [name, at] : guide.getLinks ("menu:"))
            EXPECT_NE (VarnApplication::findCommandByName (name), 0) << "menu:" << name << " in chapter " << at.chapter + 1;
        // The anchor is looked up together with the chapter its link stands in.
        for (const auto& [anchor, at] : guide.getLinks ("#"))
            EXPECT_GE (guide.find (anchor, at.chapter).chapter, 0) << "#" << anchor << " in chapter " << at.chapter + 1;
        for (const auto& chapter : chapters)
            for (const auto& block : chapter.blocks)
                if (block.kind == UserGuide::image)
                    EXPECT_TRUE (UserGuide::getImage (block.target).isValid()) << block.target;

        ShellFixture shell;
        auto& app = shell.start();
        MainMenu menu (shell.context(), {});
        std::vector<std::pair<int, juce::String>> commands;
        const auto names = menu.getMenuBarNames();
        for (int i = 0; i < names.size(); ++i)
            collectCommands (menu.getMenuForIndex (i, names[i]), names[i], commands);
        ASSERT_FALSE (commands.empty());

        // The application menu ahead of them ("Varn 8") too.
        auto& manager = shell.context().commandManager;
        int inApplicationMenu = 0;
        // Takes the commands whose path is just the application menu, with no submenu between. The
        // size is tested first, so path[0] is not read from an empty path.
        for (int i = 0; i < manager.getNumCommands(); ++i)
            if (const auto* info = manager.getCommandForIndex (i))
                if (const auto path = app.findMenuPath (info->commandID); path.size() == 1 && path[0] == WindowMenuBar::applicationMenuName)
                {
                    commands.emplace_back (info->commandID, path[0] + " > " + info->shortName);
                    ++inApplicationMenu;
                }
        // Guards against the loop above matching nothing, which would let these commands go
        // unchecked.
        EXPECT_GE (inApplicationMenu, 3);

        // Every item is linked by its name, the processes (listed from the installed set) too.
        std::set<int> described;
        // Index 11 is the twelfth chapter, the Menu Reference. Links elsewhere don't count as a
        // description. Comparing ids instead of texts lets a link differ from its menu item in
        // case or trailing dots.
        for (const auto& [name, at] : guide.getLinks ("menu:"))
            if (at.chapter == 11)
                described.insert (VarnApplication::findCommandByName (name));
        for (const auto& [id, path] : commands)
            EXPECT_TRUE (described.count (id) > 0) << path << " has no line in the Menu Reference";
        EXPECT_GE (VarnApplication::findCommandByName ("phase vocoder"), (int) CommandIds::firstProcess);
    }
}

namespace varn
{
    // The commands are invoked synchronously, so the window can be checked on the next line
    // without pumping messages.
    TEST (GuideContent, TheHelpMenuOpensTheGuideAtItsChapters)
    {
        test::ShellFixture shell;
        auto& app = shell.start();
        auto& commands = shell.context().commandManager;
        const auto& guide = UserGuide::getBuiltIn();

        ASSERT_TRUE (commands.invokeDirectly (CommandIds::whatsNew, false));
        auto* window = app.getHelpWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isVisible());
        EXPECT_EQ (window->getContent().getCurrent().chapter, guide.findHeading ("What's New").chapter);

        ASSERT_TRUE (commands.invokeDirectly (CommandIds::quickStart, false));
        // The second command must reuse the open window and only move it to another chapter.
        EXPECT_EQ (app.getHelpWindow(), window);
        EXPECT_EQ (window->getContent().getCurrent().chapter, 0);

        // The debug scene goes to a heading by its text, here the Loop Tuner's section.
        app.showDebugDialog ("guide:The Loop Tuner");
        // The guide stood at chapter 0 after the quick start, so the check for a chapter above 0
        // proves that the scene really moved it and that the heading exists.
        EXPECT_EQ (window->getContent().getCurrent().chapter, guide.findHeading ("The Loop Tuner").chapter);
        EXPECT_GT (window->getContent().getCurrent().chapter, 0);

        // Closing only hides the window, so the same pointer stays usable and the user guide
        // command shows it again.
        window->closeButtonPressed();
        EXPECT_FALSE (window->isVisible());
        ASSERT_TRUE (commands.invokeDirectly (CommandIds::userGuide, false));
        EXPECT_TRUE (window->isVisible());
    }
}
