/*
 * Drives the settings window and its pages as a user would and checks what comes back: tabs, row
 * layout, jumping to a command, the close key, and rows that write options or fetch usage data. A
 * Settings object supplies the context, command target and look, and its open() builds a window on
 * them. Tests find a row by its text or position, send it a click, a choice or a wheel event, and
 * let messages run where JUCE answers later. Results are read from options, stored settings,
 * component bounds, pixels or files.
 */
#include "controls/dialogs/SettingsPages.h"
#include "controls/dialogs/SettingsWindow.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/VarnLookAndFeel.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "HttpTestServer.h"
#include "WindowSearch.h"
#include "controls/dialogs/Alerts.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Page = SettingsWindow::Page;
        using Choice = Page::LabelledRow<juce::ComboBox>;

        /** Answers the two commands the tests need: a ticked option toggle and Close. */
        struct Commands final : juce::ApplicationCommandTarget
        {
            juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
            // Registering a target asks getCommandInfo about the IDs listed here, so a command
            // missing from this array would have neither a name nor a default key in the manager.
            void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 0x10511, 0x10100 }); }
            void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
            {
                if (id == 0x10511)
                {
                    info.setInfo ("Transcribe Speech Automatically", {}, "Options", 0);
                    // The tick is read from the flag at the moment of the query, so a bound button
                    // shows a change only after the manager's information has been asked for
                    // again.
                    info.setTicked (transcribe);
                }
                else
                {
                    info.setInfo ("Close", {}, "File", 0);
                    info.addDefaultKeypress ('w', juce::ModifierKeys::commandModifier);
                }
            }
            bool perform (const InvocationInfo& info) override
            {
                // Close does nothing here beyond reporting success, so a window that disappears on
                // its close key must be hiding itself.
                if (info.commandID == 0x10511)
                    transcribe = ! transcribe;
                return true;
            }
            bool transcribe = true;
        };

        // Surroundings for one test. Member order matters: context is bound by fixture.make()
        // before the constructor body runs, and commands and window are declared after the fixture
        // so that they are destroyed before it.
        struct Settings
        {
            Settings()
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // Registration brings in names and default keys; setting the first target then
                // sends commands straight to this object instead of searching from the focused
                // component.
                context.commandManager.registerAllCommandsForTarget (&commands);
                context.commandManager.setFirstCommandTarget (&commands);
            }
            ~Settings()
            {
                // The window goes first, while the look and command target it was built with still
                // exist. The manager lives in the fixture and outlasts commands, so it has to let
                // go of that target here, and the default look is dropped before the look member
                // is destroyed.
                window.reset();
                context.commandManager.setFirstCommandTarget (nullptr);
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            SettingsWindow& open()
            {
                // The new window is constructed before the assignment destroys the previous one,
                // so anything it restores must already be in the settings by then. References
                // obtained from an earlier open() are invalid afterwards.
                window = std::make_unique<SettingsWindow> (context);
                return *window;
            }

            // Finds a row by what the user reads: a button's own text, or the label beside a combo
            // box. Slider rows are not matched. The first row with that text ends the search, so
            // the result is null when no row has it and also when that row is not a Type.
            template <typename Type>
            static Type* find (Page& page, const juce::String& text)
            {
                for (const auto& row : page.getRows())
                {
                    if (auto* button = dynamic_cast<juce::Button*> (row.component); button != nullptr && button->getButtonText() == text)
                        return dynamic_cast<Type*> (row.component);
                    if (auto* choice = dynamic_cast<Choice*> (row.component); choice != nullptr && choice->label.getText() == text)
                        return dynamic_cast<Type*> (row.component);
                }
                return nullptr;
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext& context { fixture.make() };
            Commands commands;
            std::unique_ptr<SettingsWindow> window;
        };
    }

    TEST (SettingsWindow, SevenTabsInOrderAndPagesLaidOutAsSections)
    {
        Settings s;
        auto& window = s.open();
        auto& content = window.getContent();
        EXPECT_EQ (content.getWidth(), 700);
        EXPECT_EQ (content.getHeight(), 660);
        EXPECT_EQ (content.getTabs().getTabNames(),
                   juce::StringArray ({ "General", "Editing", "Playback & Audio", "Plug-Ins", "AI & Formats", "Shortcuts", "Toolbar" }));
        // These short names match the tab captions by position and are what show() takes and the
        // settingsTab value stores; "shortcuts", for example, is index 5.
        EXPECT_EQ (SettingsWindow::getTabNames().joinIntoString (" "), "general editing audio plugins ai shortcuts toolbar");

        auto& general = content.getPage (0);
        EXPECT_EQ (general.getRows().front().component->getY(), 16) << "no gap above the first header";
        // Row 3 is the second header here, starting 14 pixels below the bottom of the first
        // section. Adding a row to that first section moves the index this line depends on.
        EXPECT_EQ (general.getRows()[3].component->getY() - general.getSections().front().getBottom(), 14 + 0)
            << "later headers keep theirs";
        EXPECT_GE (general.getWidth(), 420);

        // The command-bound toggle shows the command's name and tick.
        auto* transcribe = Settings::find<juce::ToggleButton> (general, "Transcribe Speech Automatically");
        ASSERT_NE (transcribe, nullptr);
        EXPECT_TRUE (transcribe->getToggleState());
        // triggerClick() only posts the click, so messages must run before the command has been
        // performed and the flag has flipped.
        transcribe->triggerClick();
        test::runMessagesUntil ([&] { return ! s.commands.transcribe; }, 2000);
        // The flag alone does not reach the button. This announces a status change, which is also
        // delivered through the message loop, and the toggle then takes its state from the
        // command's tick.
        s.context.commandManager.commandStatusChanged();
        test::runMessagesUntil ([&] { return ! transcribe->getToggleState(); }, 2000);
        EXPECT_FALSE (transcribe->getToggleState());

        // The share note names what the share menu here offers.
        bool shareNote = false;
        // The expectations inside the loop run only if the note is found, so shareNote makes a
        // missing or reworded note fail the test instead of passing unnoticed.
        for (const auto& row : content.getPage (4).getRows())
            if (auto* note = dynamic_cast<SettingsNote*> (row.component); note != nullptr && note->getText().startsWith ("File > Share"))
            {
                shareNote = true;
                EXPECT_TRUE (note->getText().contains ("open in another program or show in its folder")) << note->getText();
                EXPECT_FALSE (note->getText().contains ("Messages")) << note->getText();
            }
        EXPECT_TRUE (shareNote);

        window.setVisible (true);
        const char* pictures[] = { "settings-general.png", "settings-editing.png", "settings-audio.png", "settings-plugins.png",
                                   "settings-ai.png", "settings-shortcuts.png", "settings-toolbar.png" };
        for (int i = 0; i < 7; ++i)
        {
            content.getTabs().setCurrentTabIndex (i);
            // The condition is never true, so this simply runs messages for the full 50 ms and
            // lets the newly chosen page settle before its snapshot.
            test::runMessagesUntil ([] { return false; }, 50);
            const auto image = content.createComponentSnapshot (content.getLocalBounds());
            test::savePicture (image, pictures[i]);
            if (i == 1)
            {
                EXPECT_EQ (image.getPixelAt (300, 60), juce::Colour (SettingsWindow::background)) << "between the tab bar and the first section";
                // The section's bounds are relative to its page while the image covers the whole
                // content, so the tab bar's depth is added to y. The point lies 40 pixels in and
                // 30 down from the section's corner, away from its edge.
                const auto& section = content.getPage (1).getSections().front();
                EXPECT_EQ (image.getPixelAt (section.getX() + 40, content.getTabs().getTabBarDepth() + section.getY() + 30),
                           juce::Colour (SettingsWindow::sectionFill));
            }
        }
    }

    TEST (SettingsWindow, TogglesShareALineWhenBothFitAndNotesFollowTheWidth)
    {
        Settings s;
        // This page stands alone, outside any window, so its width can be set freely; the limit of
        // 420 is checked separately at the end.
        Page page (s.context);
        page.addHeader ("Header");
        auto& a = page.addToggle ("Short", [] { return true; }, nullptr);
        auto& b = page.addToggle ("Also short", [] { return false; }, nullptr);
        auto& c = page.addToggle ("A label much too long to share its line with another toggle at this width", nullptr, nullptr);
        auto& d = page.addToggle ("Short", nullptr, nullptr);
        auto* note = page.add<SettingsNote> (24);
        note->setText ("A note that runs over several lines when the page is narrow, and over fewer when it is wide enough.",
                       juce::Colour (SettingsWindow::noteColour));
        auto& after = page.addToggle ("After", nullptr, nullptr);

        // layOut() is given no width and works from the page's current one, so the width is set
        // first with a throwaway height, and the second call applies the height that was worked
        // out.
        page.setSize (420, 100);
        page.setSize (420, page.layOut (false));
        EXPECT_EQ (a.getY(), b.getY());
        // Two equal columns share the line. At 420 wide, 420 - 32 - 24 - 16 leaves 348, so a
        // column is 174, and the second toggle starts at 16 + 12 + 174 + 16 = 218.
        EXPECT_EQ (b.getX(), 16 + 12 + (420 - 32 - 24 - 16) / 2 + 16);
        // The short toggle would fit half a line, but sharing needs both labels to fit, so it
        // moves to a line of its own.
        EXPECT_NE (c.getY(), d.getY()) << "one label too long: a line each";
        const auto narrowNote = note->getHeight();
        const auto narrowAfter = after.getY();

        // The height argument is evaluated while the page is still 420 wide. The smaller note and
        // the higher row below it therefore depend on the change of size laying the rows out
        // again.
        page.setSize (900, page.layOut (false));
        EXPECT_LT (note->getHeight(), narrowNote);
        EXPECT_LT (after.getY(), narrowAfter);
        test::savePicture (page.createComponentSnapshot (page.getLocalBounds()), "settings-row-kit.png");

        // A page is never laid out narrower than 420.
        auto& window = s.open();
        window.getContent().setSize (300, 600);
        EXPECT_EQ (window.getContent().getPage (0).getWidth(), 420);
    }

    TEST (SettingsWindow, ShowCommandScrollsToItsRowAndHighlightsIt)
    {
        Settings s;
        auto& window = s.open();
        auto& content = window.getContent();
        // Starting on a tab that does not hold the command makes both outcomes visible: an unknown
        // ID must leave tab 2 in front, and a known one must switch to tab 0.
        content.getTabs().setCurrentTabIndex (2);
        EXPECT_FALSE (window.showCommand (0x12345));
        EXPECT_EQ (content.getTabs().getCurrentTabIndex(), 2);

        ASSERT_TRUE (window.showCommand (0x10511));
        EXPECT_EQ (content.getTabs().getCurrentTabIndex(), 0);
        auto& page = content.getPage (0);
        auto& viewport = content.getViewport (0);
        auto* row = Settings::find<juce::ToggleButton> (page, "Transcribe Speech Automatically");
        ASSERT_NE (row, nullptr);
        // The row should end up a third of the way down the view, limited to the range the page
        // can scroll. For a row at 500, a view 600 high and a page 800 high, wanted is 300, but
        // the page scrolls by at most 200, so 200 is expected.
        const auto wanted = juce::jmax (0, row->getY() - viewport.getHeight() / 3);
        EXPECT_EQ (viewport.getViewPositionY(), juce::jmin (wanted, juce::jmax (0, page.getHeight() - viewport.getViewHeight())));
        // No messages have run since showCommand(), so the highlight must be at full strength as
        // soon as the call returns.
        EXPECT_FLOAT_EQ (page.getHighlightStrength(), 1.0f);
        // After 200 ms the strength must lie strictly between 0 and 1, so a fade shorter than this
        // wait would fail the test.
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_LT (page.getHighlightStrength(), 1.0f);
        EXPECT_GT (page.getHighlightStrength(), 0.0f);
        test::savePicture (content.createComponentSnapshot (content.getLocalBounds()), "settings-highlight.png");
        ASSERT_TRUE (window.showCommand (0x10511));
        EXPECT_FLOAT_EQ (page.getHighlightStrength(), 1.0f) << "a second call starts again";
    }

    TEST (SettingsWindow, TheCloseKeyHidesItAndTheTabIsRemembered)
    {
        Settings s;
        {
            auto& window = s.open();
            window.show ("shortcuts");
            EXPECT_TRUE (window.isVisible());
            EXPECT_EQ (s.context.getSettings().getValue ("settingsTab"), "shortcuts");
            // A key that is not the close key is reported as unhandled, which leaves it free for
            // others; the window stays open for the next line.
            EXPECT_FALSE (window.keyPressed (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0)));
            EXPECT_TRUE (window.keyPressed (juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0)));
            EXPECT_FALSE (window.isVisible());
            // Read after hiding, while the window still exists, so its placement must have been
            // stored by now and not first in its destructor.
            EXPECT_TRUE (s.context.getSettings().getValue ("settingsWindow").isNotEmpty());
            // An unknown tab name leaves the current tab, index 5, in front.
            window.show ("nowhere");
            EXPECT_EQ (window.getContent().getTabs().getCurrentTabIndex(), 5);
        }
        // A second window on the same context has to take both the tab and its placement from the
        // stored settings.
        auto& again = s.open();
        EXPECT_EQ (again.getContent().getTabs().getCurrentTabIndex(), 5);
        EXPECT_TRUE (again.wasRestored());
    }

    TEST (SettingsPages, RowsWriteTheirOptions)
    {
        Settings s;
        auto& content = s.open().getContent();
        auto& plugins = content.getPage (3);
        auto* own = Settings::find<juce::ToggleButton> (plugins, "Each Document Has Its Own Inserts");
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (own->getToggleState(), ! s.context.options.sharedInserts);
        // The toggle states the opposite of the option: on means sharedInserts is false.
        // Synchronous notification runs the row's handler before the call returns, so the option
        // can be read on the next line. Going on and then off guarantees at least one real change,
        // whatever the starting state.
        own->setToggleState (true, juce::sendNotificationSync);
        EXPECT_FALSE (s.context.options.sharedInserts);
        own->setToggleState (false, juce::sendNotificationSync);
        EXPECT_TRUE (s.context.options.sharedInserts);

        auto& editing = content.getPage (1);
        auto* envelope = Settings::find<Choice> (editing, "Envelope");
        ASSERT_NE (envelope, nullptr);
        // Index 1 is chosen before index 0 so that returning to linear is a real change, even if
        // linear was selected at the start.
        envelope->control.setSelectedItemIndex (1, juce::sendNotificationSync);
        EXPECT_EQ (s.context.options.blend.shape, BlendSettings::Shape::equalPower);
        envelope->control.setSelectedItemIndex (0, juce::sendNotificationSync);
        EXPECT_EQ (s.context.options.blend.shape, BlendSettings::Shape::linear);

        // Changing a copy and handing it to setOptions() tests the other direction, from options
        // to rows. The pages are given 50 ms of messages to pick it up.
        auto options = s.context.options;
        options.scrubMs = 20.0;
        options.meterFloorDb = -30.0f;
        s.context.setOptions (options);
        test::runMessagesUntil ([] { return false; }, 50);
        auto* scrub = Settings::find<Choice> (editing, "Scrub time");
        ASSERT_NE (scrub, nullptr);
        // In a JUCE combo box an ID of 0 means that nothing is selected, so an option between the
        // listed values is left blank here instead of being rounded.
        EXPECT_EQ (scrub->control.getSelectedId(), 0) << "20 ms is none of the choices";
        scrub->control.setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (s.context.options.scrubMs, 25.0);

        auto* floor = Settings::find<Choice> (content.getPage (2), "Meter resolution");
        ASSERT_NE (floor, nullptr);
        // This row does show a listed choice for -30. The option must still hold -30 afterwards,
        // even though the scrub row has written its own value in the meantime.
        EXPECT_EQ (floor->control.getText(), "Minus 48");
        EXPECT_FLOAT_EQ (s.context.options.meterFloorDb, -30.0f) << "showing writes nothing";
    }

    TEST (SettingsPages, TheWheelOverASliderScrollsThePageAndKeepsTheValue)
    {
        Settings s;
        auto& window = s.open();
        window.setVisible (true);
        auto& content = window.getContent();
        content.getTabs().setCurrentTabIndex (2);
        test::runMessagesUntil ([] { return false; }, 50);
        auto& viewport = content.getViewport (2);
        juce::Slider* average = nullptr;
        // The helper above matches buttons and combo boxes, so the slider row is looked up by its
        // label here.
        for (const auto& row : content.getPage (2).getRows())
            if (auto* labelled = dynamic_cast<Page::LabelledRow<juce::Slider>*> (row.component); labelled != nullptr
                                                                                  && labelled->label.getText() == "Average")
                average = &labelled->control;
        ASSERT_NE (average, nullptr);
        // Scrolling to the top gives the final check a known start of 0, and it has to come before
        // the slider's position is converted to window coordinates.
        viewport.setViewPosition (0, 0);
        const auto before = s.context.options.meterAverageMs;

        // The event enters through the native peer, so JUCE itself picks the component under the
        // pointer. Calling the slider directly would skip that routing. A peer exists only because
        // the window was made visible.
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = window.getLocalPoint (average, average->getLocalBounds().getCentre().withX (20)).toFloat();
        // A negative vertical delta scrolls down, so the view position must rise above 0 while the
        // option under the pointer stays as it was.
        juce::MouseWheelDetails wheel { 0.0f, -0.5f, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(), wheel);
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (s.context.options.meterAverageMs, before);
        EXPECT_GT (viewport.getViewPositionY(), 0);
    }

    TEST (SettingsPages, UsageDataIsSavedBesideEarlierDownloadsWithCrLf)
    {
        test::TempFolder folder;
        const auto first = saveUsageData (folder.get(), "{\n  \"weeks\": 1\n}");
        // The folder already holds the first file, so this one needs another name that keeps the
        // same beginning.
        const auto second = saveUsageData (folder.get(), "{}\n");
        EXPECT_EQ (first.getFileName(), "Varn usage data.json");
        EXPECT_TRUE (second.getFileName().startsWith ("Varn usage data") && second != first) << second.getFileName();
        // Each line feed becomes a CR LF pair, and no line end is added after the last brace.
        EXPECT_EQ (first.loadFileAsString(), "{\r\n  \"weeks\": 1\r\n}");
    }

    TEST (SettingsPages, UsageDataComesFromTheAccountAndIsDeletedThere)
    {
        test::HttpTestServer server;
        server.reply ("/token/refresh", { 200, R"({"accessToken": "at-1"})" });
        server.reply ("/varn/usage", { 200, R"({"weeks": [{"week": "2026-W50", "counts": {"open: wav": 3}}]})" });
        server.reply ("/varn/usage/delete", { 200, R"({"deleted": 0})" });
        test::TempFolder home;
        // The home folder is redirected before the context is made, and these objects are declared
        // before Settings so that they outlast it.
        test::ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName().toRawUTF8());
        test::ScopedEnvironment noOpener ("PATH", "/nonexistent"); // no file manager pops up

        Settings s;
        s.context.getSettings().setValue ("accountServiceUrl", server.getRoot());
        s.context.setAccountSignIn ("rt-7", "ana@example.com");
        auto& content = s.open().getContent();
        auto& general = content.getPage (0);
        // The desktop the user's folder list names, not made yet: it is made for the download.
        const auto config = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", home.file (".config").getFullPathName()));
        ASSERT_TRUE (config.createDirectory());
        ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));

        auto* download = Settings::find<juce::TextButton> (general, "Download My Usage Data...");
        ASSERT_NE (download, nullptr);
        const auto desktop = home.file ("Schreibtisch");
        for (int i = 1; i <= 2; ++i)
        {
            download->triggerClick();
            // Counting files shows that the second download added one: had it replaced the first,
            // the count would stay at 1 and the wait would time out.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return desktop.getNumberOfChildFiles (juce::File::findFiles) == i; }, 10000))
                << "download " << i;
        }
        EXPECT_EQ (server.requestsTo ("/varn/usage").size(), 2u);
        const auto first = desktop.getChildFile ("Varn usage data.json");
        ASSERT_TRUE (first.existsAsFile());
        const auto text = first.loadFileAsString();
        // Once the CR LF pairs are removed, any line feed left over would be a bare one.
        EXPECT_TRUE (text.contains ("\r\n") && ! text.replace ("\r\n", "").containsChar ('\n')) << text;
        EXPECT_EQ ((int) juce::JSON::parse (text)["weeks"][0]["counts"]["open: wav"], 3);
        const auto files = desktop.findChildFiles (juce::File::findFiles, false);
        for (const auto& file : files)
            EXPECT_TRUE (file.getFileName().startsWith ("Varn usage data")) << file.getFileName();

        auto* remove = Settings::find<juce::TextButton> (general, "Delete My Usage Data...");
        ASSERT_NE (remove, nullptr);
        remove->triggerClick();
        juce::AlertWindow* alert = nullptr;
        // The condition also stores the alert it finds, so the pointer is ready to use once the
        // wait succeeds.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Delete your usage data?");
        auto* confirm = test::findButton (*alert, "Delete");
        ASSERT_NE (confirm, nullptr);
        confirm->triggerClick();
        // The title is checked as well because the confirmation may still be in front when polling
        // starts. The server's count of 0 deleted leads to the wording expected below.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr
                                                        && alert->getName() == "Your usage data has been deleted"; }, 10000));
        EXPECT_EQ (test::alertMessage (*alert), "There was none kept with your account.");
        EXPECT_EQ (server.requestsTo ("/varn/usage/delete").size(), 1u);
        // The alert is dismissed and messages run until it has gone, before Settings takes down
        // the look and context.
        alert->exitModalState (0);
        test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
    }
}
