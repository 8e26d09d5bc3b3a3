/*
 * Runs the whole application shell and checks its tool windows: the signal displays, the settings
 * window, AI Setup with the batch and account windows it leads to, and keyboard shortcuts sent to
 * six tool windows. A test builds a ShellFixture, calls start(), then opens windows through
 * application methods or command ids. Windows that appear later are awaited with runMessagesUntil,
 * which keeps the message loop turning until a condition holds or a time limit passes. The helpers
 * at the top make the audio for the signal test and find its modal window and displays.
 */
#include "ShellFixture.h"

#include "controls/setup/SetupWindow.h"
#include "controls/batch/BatchWindow.h"
#include "app/CommandTable.h"
#include "controls/dialogs/SettingsWindow.h"
#include "ui/HelpWindow.h"
#include "ui/RecordWindow.h"

#include "document/DocumentFixtures.h"
#include "views/inspector/SignalDisplay.h"

#include "Pictures.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        /** Quiet audio, loud only from `loudFrom` for ten seconds. */
        EditList quietButFor (double seconds, double loudFrom, double rate = 8000.0)
        {
            const auto length = (int) (seconds * rate);
            juce::AudioBuffer<float> buffer (2, length);
            for (int i = 0; i < length; ++i)
            {
                // rate is a double, so this is a time in seconds with a fraction. With loudFrom 10
                // at 8000 Hz the loud samples are 80000 up to, but not including, 160000.
                const auto t = i / rate;
                const auto gain = t >= loudFrom && t < loudFrom + 10.0 ? 0.9f : 0.1f;
                buffer.setSample (0, i, gain * (float) std::sin (i * 0.3));
                // The second channel has half the level of the first, 0.45 while loud, so a test
                // can tell whether the channels are kept apart.
                buffer.setSample (1, i, 0.5f * gain * (float) std::sin (i * 0.3));
            }
            return test::makeEditList (buffer, rate);
        }

        juce::Component* findSignalWindow()
        {
            // Index 0 is the frontmost modal component. If another modal component lies over the
            // signal window, the result is null, just as when none is open.
            auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            return modal != nullptr && modal->getName() == "Signal Displays" ? modal : nullptr;
        }

        // Collects the displays depth first, a parent before its children and siblings in child
        // order. The caller relies on that order when it compares positions in the list with view
        // numbers.
        std::vector<SignalDisplay*> displaysIn (juce::Component& root)
        {
            std::vector<SignalDisplay*> found;
            // A std::function rather than auto, because the lambda has to call itself by name.
            std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
            {
                if (auto* display = dynamic_cast<SignalDisplay*> (&c))
                    found.push_back (display);
                for (auto* child : c.getChildren())
                    walk (*child);
            };
            walk (root);
            return found;
        }
    }

    TEST (ShellToolWindows, TheSignalTestWindowShowsEveryDisplayFedFromTheMiddleOrThirtySecondsIn)
    {
        ShellFixture shell;
        shell.start();

        struct Case { double seconds, loudFrom; };
        // The loud passage sits where feeding should start. For 20 s that is the middle, 10 s; for
        // 120 s it is 30 s, not the middle at 60 s, where this audio is quiet again.
        for (const auto& c : { Case { 20.0, 10.0 }, Case { 120.0, 30.0 } })
        {
            shell.app->showSignalTestWindow (quietButFor (c.seconds, c.loudFrom));
            juce::Component* window = nullptr;
            // The condition also stores the window it finds, so the pointer is ready for use once
            // the wait succeeds.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return (window = findSignalWindow()) != nullptr; }, 5000));

            const auto displays = displaysIn (*window);
            ASSERT_EQ (displays.size(), 8u);
            const auto* content = displays.front()->getParentComponent();
            EXPECT_EQ (content->getWidth(), 1200);
            EXPECT_EQ (content->getHeight(), 500);
            for (int i = 0; i < 8; ++i)
            {
                EXPECT_EQ (displays[(size_t) i]->getView(), i);
                // The displays fill a 4 × 2 grid of 300 × 250 cells with a margin of 4 on every
                // side. Display 5, for example, is in column 1 of row 1, at (304, 254), and
                // measures 292 × 242.
                EXPECT_EQ (displays[(size_t) i]->getBounds(), juce::Rectangle<int> (4 + 300 * (i % 4), 4 + 250 * (i / 4), 292, 242));
            }

            // Loud audio reaches the displays only when feeding starts where it should.
            auto* levels = displays[SignalDisplay::level];
            // The quiet level of 0.1 is -20 dB and the loud level of 0.9 is about -0.9 dB, so a
            // limit of -3 dB separates a right start from a wrong one.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return levels->getMaximumPeak (0) > -3.0f; }, 3000))
                << c.seconds << " s: peak " << levels->getMaximumPeak (0);
            // A gain of 0.45 is about -6.9 dB; the tolerance allows for a measured peak that is
            // not exactly the sine's amplitude.
            EXPECT_NEAR (levels->getMaximumPeak (1), juce::Decibels::gainToDecibels (0.45f), 1.5f);

            if (c.seconds == 20.0)
            {
                shell.settle (300);
                test::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "signal-displays.png");
            }

            const auto now = juce::Time::getCurrentTime();
            // The event is handed straight to the component, so the test needs neither the real
            // pointer nor a position on the screen.
            levels->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                                 0.0f, levels, levels, now, {}, now, 1, false));
            EXPECT_EQ (levels->getMaximumPeak (0), -96.0f) << "a click resets Max";
            window->exitModalState (0);
            // The window must be gone before the next case starts, or findSignalWindow() could
            // return this one again.
            ASSERT_TRUE (test::runMessagesUntil ([] { return findSignalWindow() == nullptr; }, 3000));
        }
    }

    TEST (ShellToolWindows, TheToolbarCustomizerIsTheSettingsToolbarTabAndClosesWithItsTitleBarButton)
    {
        ShellFixture shell;
        shell.start();

        // Finds the window by its type and returns it even while it is hidden, so visibility has
        // to be checked separately.
        const auto findSettings = []() -> SettingsWindow*
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* window = dynamic_cast<SettingsWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    return window;
            return nullptr;
        };

        // The second round shows that a closed settings window can be opened again by the same
        // command.
        for (int round = 0; round < 2; ++round)
        {
            // Passing false runs the command before the call returns, so the window can be looked
            // up on the next line without waiting.
            shell.context().commandManager.invokeDirectly (CommandIds::customizeToolbar, false);
            auto* window = findSettings();
            ASSERT_NE (window, nullptr);
            ASSERT_TRUE (window->isVisible());
            EXPECT_EQ (window->getContent().getTabs().getCurrentTabIndex(), SettingsWindow::getTabNames().indexOf ("toolbar"));

            // What the title-bar button and the window manager's close both arrive as.
            window->userTriedToCloseWindow();
            EXPECT_FALSE (window->isVisible()) << "round " << round;
        }

        // The settings commands open their tabs; a command with a settings row shows it there.
        shell.context().commandManager.invokeDirectly (CommandIds::audioSettings, false);
        ASSERT_NE (findSettings(), nullptr);
        EXPECT_EQ (findSettings()->getContent().getTabs().getCurrentTabIndex(), 2);
        juce::ApplicationCommandInfo info (CommandIds::settings);
        // Fills info with the command's present state, from which the disabled flag is read.
        shell.context().commandManager.getTargetForCommand (CommandIds::settings, info);
        EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
        EXPECT_TRUE (findSettings()->showCommand (0x10511));
        // The audio settings command left tab 2 current, so index 0 shows that showCommand()
        // itself changed the tab.
        EXPECT_EQ (findSettings()->getContent().getTabs().getCurrentTabIndex(), 0);
    }
}

namespace varn
{
    TEST (ShellToolWindows, AISetupIsOneWindowAndTheAccountCommandOpensItsPanel)
    {
        test::ShellFixture shell;
        // Set before start(), so the application comes up with its AI folder inside the fixture's
        // own folder.
        test::ScopedEnvironment ai ("VARN_AI_DIR", shell.fixture.folder.file ("AI").getFullPathName().toRawUTF8());
        auto& app = shell.start();
        juce::ApplicationCommandInfo info (CommandIds::aiSetup);
        ASSERT_TRUE (shell.context().commandManager.getTargetForCommand (CommandIds::aiSetup, info) != nullptr);
        EXPECT_TRUE ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0);

        shell.context().commandManager.invokeDirectly (CommandIds::aiSetup, false);
        auto* first = app.getSetupWindow();
        ASSERT_NE (first, nullptr);
        EXPECT_TRUE (first->isVisible());
        first->closeButtonPressed();
        shell.context().commandManager.invokeDirectly (CommandIds::aiSetup, false);
        // The same pointer after closing and reopening means that the close button hid the window
        // and the command showed it again, rather than making a second one.
        EXPECT_EQ (app.getSetupWindow(), first);
        EXPECT_TRUE (first->isVisible());

        // The program's shortcuts work with AI Setup in front: Ctrl+B opens the batch window.
        auto* peer = first->getPeer();
        ASSERT_NE (peer, nullptr);
        // No batch window exists yet, so its later appearance can be put down to the key press.
        EXPECT_EQ (app.getBatchWindow(), nullptr);
        // Keys given to the peer take the path of real keyboard input, through the focused
        // component and its parents.
        peer->handleKeyPress (juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0));
        EXPECT_TRUE (test::runMessagesUntil ([&app] { return app.getBatchWindow() != nullptr && app.getBatchWindow()->isVisible(); }, 3000));

        shell.context().commandManager.invokeDirectly (CommandIds::account, false);
        EXPECT_TRUE (test::runMessagesUntil ([] { return test::findDialogWindow ("Mirewold Account") != nullptr; }, 5000));
    }

    // A tool window in front passes the program's shortcuts on, as AI Setup and the plug-in
    // windows do: Ctrl+L switches Use Loop in Playback from each.
    TEST (ShellToolWindows, TheProgramsShortcutsWorkFromEachToolWindow)
    {
        ShellFixture shell;
        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");
        // The path is quoted because it is passed as command-line text and may contain spaces.
        auto& app = shell.start (shell.writeAudio ("open.wav").getFullPathName().quoted());
        // The document has to be open before the loop, which expects to count exactly one after
        // every Ctrl+W.
        ASSERT_TRUE (shell.waitForLoads());
        struct Case
        {
            const char* name;
            const char* title;
            // Opens the window and returns it, or null when it did not appear.
            std::function<juce::Component*()> show;
        };
        const Case cases[] = {
            { "AI Setup", "AI Setup", [&]() -> juce::Component* { app.showSetupWindow(); return app.getSetupWindow(); } },
            { "the guide", "Varn 8 User Guide", [&]() -> juce::Component* { app.showGuide ({}); return app.getHelpWindow(); } },
            { "Record", "Record", [&]() -> juce::Component* { app.showRecordWindow(); return app.getRecordWindow(); } },
            { "the batch window", "Batch File Processor", [&]() -> juce::Component* { app.showBatchWindow(); return app.getBatchWindow(); } },
            { "Settings", "Settings", [&]() -> juce::Component* { app.showSettings ("general"); return &app.getSettingsWindow(); } },
            { "the Plug-In Manager", "Plug-In Manager", [&]() -> juce::Component*
              {
                  // This window is opened by command and then looked up by title. If the wait runs
                  // out, the lookup gives null and the assertion in the loop reports it.
                  shell.context().commandManager.invokeDirectly (CommandIds::pluginManager, false);
                  test::runMessagesUntil ([] { return test::findTopLevelWindow ("Plug-In Manager") != nullptr; }, 3000);
                  return test::findTopLevelWindow ("Plug-In Manager");
              } },
        };
        for (const auto& c : cases)
        {
            auto* window = c.show();
            ASSERT_NE (window, nullptr) << c.name;
            // Key presses go through the peer, which exists once the window is on the desktop.
            ASSERT_TRUE (test::runMessagesUntil ([window] { return window->isShowing() && window->getPeer() != nullptr; }, 3000)) << c.name;
            // The shortcut toggles the option, so its value differs from one round to the next and
            // is compared with the value just before the key press.
            const auto before = shell.context().options.loopPlayback;
            window->getPeer()->handleKeyPress (juce::KeyPress ('l', juce::ModifierKeys::commandModifier, 0));
            EXPECT_TRUE (test::runMessagesUntil ([&] { return shell.context().options.loopPlayback != before; }, 2000)) << c.name;
            // Ctrl+W closes the tool window, not the document behind it.
            window->getPeer()->handleKeyPress (juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0));
            // Closing may delete the window or hide it, and both count. It is looked up by title
            // each time because the earlier pointer may no longer be valid.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return test::findTopLevelWindow (c.title) == nullptr || ! test::findTopLevelWindow (c.title)->isVisible(); }, 2000)) << c.name;
            EXPECT_EQ (app.getNumDocuments(), 1) << c.name;
            shell.settle (100);
        }
    }
}
