/*
 * Tests the plug-in manager window and the strip that reports a background scan. The fixture
 * builds a PluginUI over a fresh context, and makeScan puts a scan without formats into ui->scan,
 * so a test can set the name, progress and age that the strip then reads. The first test drives a
 * strip on its own by calling update(), while the others open the real window and let the message
 * loop carry the scan's state into the layout. Closing is tested through the message loop too,
 * because the window goes some time after the request.
 */
#include "controls/plugins/ManagerWindow.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"

#include "app/ContextFixture.h"
#include "AlertTestSupport.h"
#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        /** Runs the action of the menu's item of that text. */
        void choose (const juce::PopupMenu& menu, const juce::String& text)
        {
            // The iterator stays on the menu's top level, so an item inside a submenu is not
            // found. The first item with both the text and an action runs and ends the search; the
            // failure is reached only when there is none.
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().text == text && it.getItem().action)
                    return it.getItem().action();
            ADD_FAILURE() << "no item " << text;
        }

        // Gives one line per top-level item, in menu order, so tests can compare by index. The
        // "(off) " prefix comes before "[x] ", so a disabled, ticked item X reads "(off) [x] X".
        juce::StringArray walk (const juce::PopupMenu& menu)
        {
            juce::StringArray lines;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                lines.add (item.isSeparator ? juce::String ("---")
                                            : juce::String (item.isEnabled ? "" : "(off) ") + (item.isTicked ? "[x] " : "") + item.text);
            }
            return lines;
        }

        class ManagerWindowTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                ui = std::make_unique<PluginUI> (context);
            }

            // PluginUI and the alerts go while the look still exists. The look is a fixture member
            // that dies after TearDown, so it must stop being the default before then.
            void TearDown() override
            {
                ui.reset();
                test::closeAlerts();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            /** A scan over no format (its thread ends at once) whose progress the test sets. */
            PluginUI::BackgroundScan& makeScan (const juce::String& name, double progress, juce::uint32 secondsOnIt)
            {
                // Replaces the scan of an earlier call, so a reference returned before is dead
                // after the next call.
                ui->scan = std::make_unique<PluginUI::BackgroundScan> (context, juce::Array<juce::AudioPluginFormat*>());
                // Name, progress and start time are set under the scan's own lock, so that a
                // reader taking the same lock sees all three change together.
                const std::lock_guard<std::mutex> guard (ui->scan->lock);
                ui->scan->currentName = name;
                ui->scan->progress = progress;
                // The start is moved back rather than waiting: 65 seconds puts it 65000 ms before
                // now. The counter is unsigned, so on a machine that started less than that ago
                // the value wraps, and unsigned subtraction from the current count still gives
                // 65000.
                ui->scan->currentSince = juce::Time::getMillisecondCounter() - secondsOnIt * 1000;
                return *ui->scan;
            }

            // The order matters: context is a reference obtained from fixture, so fixture must be
            // declared first, and ui must be destroyed before both.
            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext& context = fixture.make();
            std::unique_ptr<PluginUI> ui;
        };
    }

    TEST_F (ManagerWindowTest, TheStripFollowsTheScanItsWaitingAndItsHeight)
    {
        int stops = 0, heightChanges = 0;
        // The strip asks for the scan through a function instead of holding a pointer, which lets
        // the loop below swap ui->scan between updates. The stop function counts its calls and
        // also really ends the scan.
        PluginUI::ScanStrip strip ([this] { return ui->scan.get(); }, [&] { ++stops; ui->stopScan(); });
        strip.waitedFor = [] { return juce::String(); };
        strip.onHeightChange = [&] { ++heightChanges; };
        strip.setSize (616, 64);

        // No scan: hidden, wanting no room.
        EXPECT_FALSE (strip.isVisible());
        EXPECT_EQ (strip.getWantedHeight(), 0);

        // The time on one plug-in is left out at 0 and 2 seconds and shown at 65, as minutes and
        // two-digit seconds: 65 is 1 * 60 + 5, so "1:05". The rows do not pin down where between 2
        // and 65 it starts to show.
        const struct { const char* name; juce::uint32 seconds; const char* status; } texts[] = {
            { "",       0,  "Scanning for plug-ins..." },
            { "Reverb", 0,  "Checking Reverb" },
            { "Reverb", 2,  "Checking Reverb" },
            { "Reverb", 65, "Checking Reverb (1:05)" },
            { "Reverb", 600, "Checking Reverb (10:00)" },
        };

        for (const auto& t : texts)
        {
            makeScan (t.name, 0.25, t.seconds);
            strip.update();
            EXPECT_TRUE (strip.isVisible()) << t.status;
            EXPECT_EQ (strip.status.getText(), t.status);
            EXPECT_EQ (strip.shownProgress, 0.25);
            EXPECT_EQ (strip.getWantedHeight(), 64);
            EXPECT_FALSE (strip.note.isVisible());
            EXPECT_FALSE (strip.skipButton.isVisible());
        }

        // Five updates gave one change, from 0 to 64: the callback fires when the wanted height
        // differs, not on every update.
        EXPECT_EQ (heightChanges, 1);
        // With a 12 pixel margin the button starts at 616 - 12 - 70 = 534. The status runs from 12
        // for 514 pixels to 526, leaving a gap of 8.
        EXPECT_EQ (strip.stopButton.getBounds(), juce::Rectangle<int> (616 - 12 - 70, 8, 70, 20));
        EXPECT_EQ (strip.status.getBounds(), juce::Rectangle<int> (12, 8, 616 - 24 - 70 - 8, 20));
        EXPECT_EQ (strip.bar.getBounds(), juce::Rectangle<int> (12, 34, 616 - 24, 16));

        // A plug-in keeps the scan waiting: the note, the skip buttons and the room they take.
        strip.waitedFor = [] { return juce::String ("/vst3/Licensed.vst3"); };
        strip.update();
        EXPECT_EQ (strip.getWantedHeight(), 132);
        EXPECT_EQ (heightChanges, 2);
        EXPECT_TRUE (strip.note.isVisible() && strip.skipButton.isVisible() && strip.skipAnyButton.isVisible());
        EXPECT_TRUE (strip.note.getText().startsWith ("It may be waiting for you: a license"));

        // The strip only reports the height it wants; its owner must resize it. The test plays the
        // owner here, so the lower row is laid out for 132. The note then covers 58 to 100, and
        // the buttons 100 to 124, with 8 left below.
        strip.setSize (616, 132);
        EXPECT_EQ (strip.skipAnyButton.getBounds(), juce::Rectangle<int> (616 - 12 - 160, 132 - 8 - 24, 160, 24));
        EXPECT_EQ (strip.skipButton.getBounds(), juce::Rectangle<int> (616 - 12 - 160 - 8 - 80, 132 - 8 - 24, 80, 24));
        EXPECT_EQ (strip.note.getBounds(), juce::Rectangle<int> (12, 58, 616 - 24, 132 - 58 - 8 - 24));

        strip.waitedFor = [] { return juce::String ("/vst3/WaveShell1-VST3 14.12.vst3"); };
        // Only the path changed, so the text is new but the height is not; the final count of
        // three height changes relies on that.
        strip.update();
        EXPECT_TRUE (strip.note.getText().startsWith ("Waves's plug-ins come in shells of hundreds"));

        // Stop ends the scan; the strip goes.
        strip.stopButton.triggerClick();
        // triggerClick posts the click as a message, so nothing has stopped until the message loop
        // runs.
        test::runMessagesUntil ([&] { return stops > 0; }, 2000);
        strip.update();
        EXPECT_EQ (stops, 1);
        EXPECT_EQ (ui->scan, nullptr);
        EXPECT_FALSE (strip.isVisible());
        EXPECT_EQ (strip.getWantedHeight(), 0);
        // The three changes are 0 to 64, 64 to 132 and 132 back to 0.
        EXPECT_EQ (heightChanges, 3);
    }

    TEST_F (ManagerWindowTest, OptionsScanInTheBackgroundAndNeverTwice)
    {
        ui->showPluginManager();
        ASSERT_NE (ui->managerWindow, nullptr);
        auto* content = dynamic_cast<PluginUI::ManagerContent*> (ui->managerWindow->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (ui->managerWindow->getName(), "Plug-In Manager");

        // The first four lines are checked by position; the format's own scan item only has to be
        // somewhere in the menu.
        const auto idle = walk (content->createOptionsMenu());
        ASSERT_GE (idle.size(), 4);
        EXPECT_EQ (idle[0], "Scan for New or Updated Plug-Ins");
        EXPECT_EQ (idle[1], "Include Instruments in Scans");
        EXPECT_EQ (idle[2], "---");
        EXPECT_EQ (idle[3], "Clear list");
        EXPECT_TRUE (idle.contains ("Scan for new or updated VST3 plug-ins"));

        // The instruments item flips the option through the context.
        ASSERT_FALSE (context.options.scanInstruments);
        // The menu is built anew for each look at it, because ticks and enabled states are fixed
        // when it is created.
        choose (content->createOptionsMenu(), "Include Instruments in Scans");
        EXPECT_TRUE (context.options.scanInstruments);
        EXPECT_EQ (walk (content->createOptionsMenu())[1], "[x] Include Instruments in Scans");

        // While a scan runs, no scan item can start another; the strip takes its room below the list.
        makeScan ("Reverb", 0.4, 65);
        // The test does not call update() here: the open window has to notice the new scan by
        // itself while messages run.
        test::runMessagesUntil ([&] { return content->strip.isVisible(); }, 2000);
        const auto busy = walk (content->createOptionsMenu());
        EXPECT_EQ (busy[0], "(off) Scan for New or Updated Plug-Ins");
        EXPECT_TRUE (busy.contains ("(off) Scan for new or updated VST3 plug-ins"));
        EXPECT_EQ (content->strip.getBounds(), juce::Rectangle<int> (0, content->getHeight() - 64, content->getWidth(), 64));
        EXPECT_EQ (content->list->getBottom(), content->getHeight() - 64);

        // The format's own scan item starts a background scan of that format alone (of an
        // empty folder: no plug-in of this machine is loaded).
        ui->stopScan();
        context.getPluginDeadMansPedalFile().getParentDirectory().createDirectory();
        // The search path is stored per format under the key that JUCE's plug-in list uses, for
        // instance "lastPluginScanPath_VST3". It must be set before the item is chosen, or the
        // scan would look in the format's usual folders.
        for (auto* format : context.formatManager.getFormats())
            context.getSettings().setValue ("lastPluginScanPath_" + format->getName(), juce::FileSearchPath (fixture.folder.file ("no-plug-ins").getFullPathName()).toString());
        choose (content->createOptionsMenu(), "Scan for new or updated VST3 plug-ins");
        ASSERT_NE (ui->scan, nullptr);
        ASSERT_EQ (ui->scan->jobs.size(), 1u);
        EXPECT_EQ (ui->scan->jobs[0].first->getName(), "VST3");
        ui->stopScan();
    }

    TEST_F (ManagerWindowTest, ManagerScanningPicture)
    {
        ui->showPluginManager();
        ASSERT_NE (ui->managerWindow, nullptr);
        auto* content = dynamic_cast<PluginUI::ManagerContent*> (ui->managerWindow->getContentComponent());
        ASSERT_NE (content, nullptr);
        // Set before the scan exists, so the strip asks for the full 132 pixels as soon as it
        // shows.
        content->strip.waitedFor = [] { return juce::String ("/usr/lib/vst3/Licensed Reverb.vst3"); };
        makeScan ("Licensed Reverb", 0.4, 65);
        test::runMessagesUntil ([&] { return content->strip.getHeight() == 132; }, 2000);
        EXPECT_EQ (content->strip.getHeight(), 132);
        // A condition that is never true makes the loop run for its whole time limit.
        test::runMessagesUntil ([] { return false; }, 1500);   // the bar glides to its value
        test::savePicture (content->createComponentSnapshot (content->getLocalBounds()), "manager-scanning.png");
        ui->stopScan();

        // Escape closes the window, which then goes.
        ui->managerWindow->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        test::runMessagesUntil ([this] { return ui->managerWindow == nullptr; }, 2000);
        EXPECT_EQ (ui->managerWindow, nullptr);
    }

    TEST_F (ManagerWindowTest, ItOpensAgainEveryTimeAfterItsCloseButton)
    {
        for (int round = 0; round < 3; ++round)
        {
            ui->showPluginManager();
            ASSERT_NE (ui->managerWindow, nullptr);
            EXPECT_TRUE (ui->managerWindow->isVisible()) << "round " << round;
            ui->managerWindow->userTriedToCloseWindow();
            // Both outcomes of a close are accepted at this point: the window is already gone, or
            // it is still held but hidden.
            EXPECT_FALSE (ui->managerWindow != nullptr && ui->managerWindow->isVisible());
            if (round == 1)
            {
                // Asked for again before the closed window has gone: it comes back and stays.
                ui->showPluginManager();
                // Gives a removal left over from the first close time to arrive; it must not take
                // the window that was just shown again.
                test::runMessagesUntil ([] { return false; }, 300);
                ASSERT_NE (ui->managerWindow, nullptr);
                EXPECT_TRUE (ui->managerWindow->isVisible());
                ui->managerWindow->userTriedToCloseWindow();
            }
            test::runMessagesUntil ([this] { return ui->managerWindow == nullptr; }, 2000);
            EXPECT_EQ (ui->managerWindow, nullptr);
        }
    }
}
