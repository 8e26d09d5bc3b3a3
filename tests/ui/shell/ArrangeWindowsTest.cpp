/*
 * Tiles and cascades the application's main windows on a real display and compares their bounds,
 * stacking and active state with worked-out values. Most tests open four windows through
 * makeFourWindows, bring one to the front or hide some, run the arrangement, then let the shell
 * settle before they read the bounds. The tile test also photographs the screen to see that the
 * windows are really drawn where their bounds say. The last test needs a window manager and is
 * skipped without one.
 */
#include "ShellFixture.h"
#include "Pictures.h"

#include "app/CommandTable.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // Asks the application for the command's current state, as a menu would, and counts it as
        // active unless the disabled flag comes back.
        bool isActive (VarnApplication& app, int commandId)
        {
            juce::ApplicationCommandInfo info (commandId);
            app.getCommandInfo (commandId, info);
            return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
        }

        // Main windows from the back to the front, as the desktop stacks them.
        std::vector<MainWindow*> stacking()
        {
            std::vector<MainWindow*> windows;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = dynamic_cast<MainWindow*> (desktop.getComponent (i)))
                    windows.push_back (window);
            return windows;
        }

        // The shell starts with one window, so three more make four. The application keeps
        // ownership; the returned pointers are valid only as long as its windows are, and they
        // follow the order of its list.
        std::vector<MainWindow*> makeFourWindows (ShellFixture& shell, VarnApplication& app)
        {
            for (int i = 0; i < 3; ++i)
                app.createWindow (false);
            shell.settle (200);
            std::vector<MainWindow*> windows;
            for (const auto& window : app.getMainWindows())
                windows.push_back (window.get());
            return windows;
        }
    }

    // The display is 1280 × 800 without a window manager, so windows have no frame.
    TEST (ShellArrange, TileMakesATwoByTwoGridWithTheFrontWindowBottomRightInFront)
    {
        ShellFixture shell;
        auto& app = shell.start();
        const auto windows = makeFourWindows (shell, app);
        ASSERT_EQ (windows.size(), 4u);
        // A window from the middle of the list, so that its place in the grid can't be explained
        // by list order alone.
        windows[1]->toFront (true);
        shell.settle (200);
        ASSERT_TRUE (isActive (app, CommandIds::tileWindows));

        // The false makes the command run inside this call, so the stacking can be read straight
        // after it, before any messages are pumped.
        shell.context().commandManager.invokeDirectly (CommandIds::tileWindows, false);
        // Brought forward last (without a window manager X keeps its own stacking).
        EXPECT_EQ (stacking().back(), windows[1]);
        shell.settle (500);

        // The front window goes last: bottom right.
        EXPECT_EQ (windows[0]->getBounds(), juce::Rectangle<int> (0, 0, 640, 400));
        // Half of 1280 × 800 is 640 × 400. Windows 0, 2 and 3 fill the first three cells row by
        // row in list order, leaving the last cell to window 1.
        EXPECT_EQ (windows[2]->getBounds(), juce::Rectangle<int> (640, 0, 640, 400));
        EXPECT_EQ (windows[3]->getBounds(), juce::Rectangle<int> (0, 400, 640, 400));
        EXPECT_EQ (windows[1]->getBounds(), juce::Rectangle<int> (640, 400, 640, 400));
        EXPECT_TRUE (windows[1]->isActiveWindow());
        // Moving windows by command must not overwrite the size remembered from the user, or new
        // windows would take on a cell's size.
        EXPECT_NE (MainWindow::getUserSize (shell.context()), juce::Rectangle<int> (640, 400)) << "arranging is not the user's size";

        const auto pictures = test::picturesFolder();
        pictures.createDirectory();
        const auto picture = pictures.getChildFile ("tile-windows.png");
        // Removes an earlier run's picture, so a capture that wrote nothing can't be mistaken for
        // a new one.
        picture.deleteFile();
        // ImageMagick's import captures the whole root window, which shows what is on screen and
        // not what each component would paint. The quotes keep a path with spaces in one piece.
        const auto command = "import -window root '" + picture.getFullPathName() + "'";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);

        // Each cell shows its menu bar's titles at its top, and plain window below them.
        const auto screen = juce::ImageFileFormat::loadFrom (picture);
        ASSERT_TRUE (screen.isValid());
        // One pixel brighter than 0.35 is enough, which works because the windows are dark and
        // their text is light.
        auto hasText = [&screen] (juce::Rectangle<int> area)
        {
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (screen.getPixelAt (x, y).getBrightness() > 0.35f)
                        return true;
            return false;
        };
        for (const auto corner : { juce::Point<int> (0, 0), juce::Point<int> (640, 0), juce::Point<int> (0, 400), juce::Point<int> (640, 400) })
        {
            // For the cell at (640, 400) this looks at 60 × 20 pixels from (644, 402), and the
            // next line at 120 × 40 from (644, 550). A window drawn in the wrong place would leave
            // a title missing or put one where plain window is expected.
            EXPECT_TRUE (hasText ({ corner.x + 4, corner.y + 2, 60, 20 })) << "menu bar at " << corner.toString();
            EXPECT_FALSE (hasText ({ corner.x + 4, corner.y + 150, 120, 40 })) << "window below " << corner.toString();
        }
    }

    TEST (ShellArrange, CascadeOverlapsTheWindowsWithTheFrontOneOnTop)
    {
        ShellFixture shell;
        auto& app = shell.start();
        const auto windows = makeFourWindows (shell, app);
        windows[0]->toFront (true);
        shell.settle (200);

        shell.context().commandManager.invokeDirectly (CommandIds::cascadeWindows, false);
        EXPECT_EQ (stacking().back(), windows[0]);
        shell.settle (300);

        // Four steps of 760 do not fit 800 pixels: 1200 × 734, 24 pixels apart (22 down).
        EXPECT_EQ (windows[1]->getBounds(), juce::Rectangle<int> (0, 0, 1200, 734));
        // Each window moves on by (24, 22), so the fourth starts at (72, 66). It ends at 72 + 1200
        // = 1272 across and 66 + 734 = 800 down, just inside the display.
        EXPECT_EQ (windows[2]->getBounds(), juce::Rectangle<int> (24, 22, 1200, 734));
        EXPECT_EQ (windows[3]->getBounds(), juce::Rectangle<int> (48, 44, 1200, 734));
        // The front window comes last here too, so it lies on top with the largest offset.
        EXPECT_EQ (windows[0]->getBounds(), juce::Rectangle<int> (72, 66, 1200, 734));
        EXPECT_TRUE (windows[0]->isActiveWindow());
    }

    TEST (ShellArrange, HiddenWindowsAreLeftAloneAndWithoutOthersTheCommandsAreInactive)
    {
        ShellFixture shell;
        auto& app = shell.start();
        const auto windows = makeFourWindows (shell, app);
        windows[2]->setVisible (false);
        windows[3]->setVisible (false);
        // Taken after hiding, to be compared once the others have been tiled.
        const auto hiddenBounds = windows[2]->getBounds();

        EXPECT_EQ (app.getArrangeableWindows().size(), 2u);
        app.tileWindows();
        EXPECT_EQ (windows[2]->getBounds(), hiddenBounds);
        // Two visible windows share the display one above the other, each at full width and half
        // height: 1280 × 400.
        EXPECT_EQ (windows[0]->getBounds(), juce::Rectangle<int> (0, 0, 1280, 400));

        windows[0]->setVisible (false);
        windows[1]->setVisible (false);
        EXPECT_TRUE (app.getArrangeableWindows().empty());
        // With no window left to arrange, the commands must be reported as disabled, not merely do
        // nothing.
        EXPECT_FALSE (isActive (app, CommandIds::tileWindows));
        EXPECT_FALSE (isActive (app, CommandIds::cascadeWindows));
    }

    // Minimising needs a window manager: this runs again under one (CMakeLists.txt).
    static bool haveWindowManager() { return juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isNotEmpty(); }

    TEST (ShellArrange, WithAWindowManagerMinimisedWindowsAreLeftAlone)
    {
        if (! haveWindowManager())
            GTEST_SKIP() << "needs a window manager";

        ShellFixture shell;
        auto& app = shell.start();
        const auto windows = makeFourWindows (shell, app);
        windows[3]->setMinimised (true);
        // The window manager carries out the request in its own time, so the test waits until the
        // window reports the new state.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return windows[3]->isMinimised(); }, 5000));

        const auto arrangeable = app.getArrangeableWindows();
        EXPECT_EQ (arrangeable.size(), 3u);
        EXPECT_EQ (std::find (arrangeable.begin(), arrangeable.end(), windows[3]), arrangeable.end());
        app.tileWindows();
        shell.settle (300);
        // Arranging the other three must not bring the minimised one back.
        EXPECT_TRUE (windows[3]->isMinimised());

        for (auto* window : windows)
            window->setMinimised (true);
        // Waits on the list itself, since each window may reach its minimised state at a different
        // moment.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return app.getArrangeableWindows().empty(); }, 5000));
        EXPECT_FALSE (isActive (app, CommandIds::tileWindows));
        EXPECT_FALSE (isActive (app, CommandIds::cascadeWindows));
    }
}
