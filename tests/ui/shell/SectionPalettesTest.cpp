#include "ShellFixture.h"

#include "app/CommandTable.h"
#include "app/InspectorLayout.h"
#include "editor/DocumentEditor.h"
#include "platform/gui/FloatingPanel.h"
#include "ui/FloatingSections.h"
#include "views/inspector/InspectorSection.h"

namespace varn
{
    using test::ShellFixture;

    // A section torn off in the program: its palette follows the front tab, its Window menu
    // command hides it and brings it back in place, and closing the tab whose section it shows
    // hands it the next tab's.
    TEST (ShellSections, AFloatingSectionFollowsTheFrontTabAndItsCommandTogglesIt)
    {
        ShellFixture shell;
        FloatingPanel::foregroundTestForTesting = [] { return true; };
        const juce::ScopeGuard inForeground { [] { FloatingPanel::foregroundTestForTesting = nullptr; } };
        auto& app = shell.start();
        auto& context = shell.context();
        app.openFile (shell.writeAudio ("one.wav"));
        app.openFile (shell.writeAudio ("two.wav"));
        ASSERT_TRUE (shell.waitForLoads());
        auto* window = app.findFrontWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (window->getMainComponent().getNumDocuments(), 2);
        auto* sections = app.getFloatingSections();
        ASSERT_NE (sections, nullptr);

        // What the Inspector does when a title bar is let go outside it.
        const juce::Point<int> at (300, 200);
        context.host().placeSection ("File", at);
        auto options = context.options;
        options.inspectorLayout.tearOff ("File");
        context.setOptions (options);
        shell.settle (300);

        auto* palette = sections->getPalette ("File");
        ASSERT_NE (palette, nullptr);
        const auto frontFile = [&app] { return app.getFrontEditor()->inspector.findSection ("File"); };
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_EQ (palette->holder.getHeld(), frontFile());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == at; }, 5000));

        // Another tab to the front: its own File section, in the same place.
        auto* first = app.getFrontEditor();
        window->getMainComponent().showNextDocument (1);
        ASSERT_NE (app.getFrontEditor(), first);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->holder.getHeld() == frontFile(); }, 2000));
        EXPECT_EQ (palette->panel->getTopLeft(), at);

        // Window > Inspector Sections > File hides it and shows it again where it was.
        const auto command = CommandIds::firstInspectorSection + InspectorLayout::getSectionKeys().indexOf ("File");
        context.commandManager.invokeDirectly (command, false);
        shell.settle (300);
        EXPECT_TRUE (context.options.inspectorLayout.hidden.contains ("File"));
        EXPECT_FALSE (palette->panel->isVisible());
        palette->panel->setTopLeft ({ 0, 0 });      // its saved place decides, not where the hidden window is
        context.commandManager.invokeDirectly (command, false);
        shell.settle (300);
        EXPECT_FALSE (context.options.inspectorLayout.hidden.contains ("File"));
        EXPECT_TRUE (context.options.inspectorLayout.floating.contains ("File"));
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == at; }, 5000));

        // Its close button hides the section as the command does.
        palette->panel->getWindow().closeButtonPressed();
        shell.settle (300);
        EXPECT_TRUE (context.options.inspectorLayout.hidden.contains ("File"));
        context.commandManager.invokeDirectly (command, false);
        shell.settle (300);
        EXPECT_TRUE (palette->panel->isVisible());

        // The tab whose File floats closes: the palette holds the remaining tab's.
        bool closed = false;
        window->getMainComponent().closeDocument (*app.getFrontEditor(), [&closed] (bool done) { closed = done; });
        EXPECT_TRUE (test::runMessagesUntil ([&] { return closed; }, 5000));
        ASSERT_EQ (window->getMainComponent().getNumDocuments(), 1);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->holder.getHeld() == frontFile(); }, 2000));
        EXPECT_TRUE (palette->panel->isVisible());
    }
}
