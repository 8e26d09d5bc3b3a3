/*
 * Tests the main window from the outside: title and tab text, the layout of the strips around the
 * documents, which window size is remembered, where the first window opens, and the log line for a
 * disabled shortcut. Each test builds its own UiFixture, whose AppContext holds the settings,
 * options and command manager used here. Checks on option changes and on answers from the window
 * manager come after ui.settle or runMessagesUntil has let messages run. The drag test also needs
 * a real display, a window manager and the xdotool program.
 */
#include "UiFixture.h"

#include "document/Diagnostics.h"
#include "ui/StartPanel.h"
#include "ui/TransportPanel.h"
#include "ui/VarnToolbar.h"

namespace varn
{
    namespace
    {
        // Returns the raw stored text, without the parsing that MainWindow::getUserSize does.
        juce::String savedSize (AppContext& context)
        {
            return context.getSettings().getValue ("documentWindowSize");
        }

        // Blocks until the tool exits or five seconds pass, which keeps successive mouse events in
        // order. ASSERT_TRUE returns only from this helper, so after a failed start the calling
        // test runs on with the failure recorded.
        void xdotool (const juce::String& arguments)
        {
            juce::ChildProcess process;
            ASSERT_TRUE (process.start ("xdotool " + arguments));
            process.waitForProcessToFinish (5000);
        }
    }

    TEST (MainWindows, TheTitleAndTheTabFollowTheFrontDocument)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        EXPECT_EQ (window.getName(), "Varn 8");
        EXPECT_TRUE (window.getMainComponent().getStartPanel().isVisible());

        auto* editor = window.getMainComponent().addDocument (test::UiFixture::makeDocument());
        auto& document = editor->getDocument();
        const auto name = document.getDisplayName();
        EXPECT_EQ (window.getName(), name);
        EXPECT_FALSE (window.getMainComponent().getStartPanel().isVisible());

        // The insertion leaves an unsaved change, which title and tab mark with different
        // suffixes; markAsSaved below must remove both.
        document.insertSilence (0, 100);
        EXPECT_EQ (window.getName(), name + " *");
        EXPECT_EQ (window.getMainComponent().getTabs().getTabNames()[0], name + juce::String::fromUTF8 (" \xe2\x80\xa2"));

        document.markAsSaved();
        EXPECT_EQ (window.getName(), name);
        EXPECT_EQ (window.getMainComponent().getTabs().getTabNames()[0], name);

        window.getMainComponent().closeDocument (*editor, nullptr);
        EXPECT_EQ (window.getMainComponent().getNumDocuments(), 0);
        EXPECT_EQ (window.getName(), "Varn 8");
        EXPECT_TRUE (window.getMainComponent().getStartPanel().isVisible());
    }

    TEST (MainWindows, StripsTakeTheirHeightsAndFloatingBarsHideThem)
    {
        test::UiFixture ui;
        MainComponent component (ui.context());
        component.setSize (1000, 600);
        // The toolbar takes the top 36 pixels and the transport panel the bottom 64, so 600 - 36 -
        // 64 = 500 remain for the start panel.
        EXPECT_EQ (component.getToolbar().getBounds(), juce::Rectangle<int> (0, 0, 1000, 36));
        EXPECT_EQ (component.getTransportPanel().getBounds(), juce::Rectangle<int> (0, 536, 1000, 64));
        EXPECT_EQ (component.getStartPanel().getBounds(), juce::Rectangle<int> (0, 36, 1000, 500));

        // This copy is changed and handed back through setOptions. It is reused further down, so
        // the second change builds on the first.
        auto options = ui.context().options;
        options.floatingBars = true;
        ui.context().setOptions (options);
        ui.settle();
        EXPECT_FALSE (component.getToolbar().isVisible());
        EXPECT_FALSE (component.getTransportPanel().isVisible());
        // The hidden strips give up their space too: the start panel now covers 0 to 600 instead
        // of 36 to 536.
        EXPECT_EQ (component.getStartPanel().getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));

        options.floatingBars = false;
        options.showTransport = false;
        ui.context().setOptions (options);
        ui.settle();
        EXPECT_TRUE (component.getToolbar().isVisible());
        // The bars are back in the window, yet the transport panel stays hidden because of its own
        // option.
        EXPECT_FALSE (component.getTransportPanel().isVisible());

        // Both strips draw the window colour with an edge line toward the documents.
        auto image = component.getToolbar().createComponentSnapshot (component.getToolbar().getLocalBounds());
        EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff1d1e21));
        // Row 35 is the last of the toolbar's 36 and faces the documents. The transport panel lies
        // below them, so its edge line is in row 0.
        EXPECT_EQ (image.getPixelAt (10, 35), juce::Colour (0xff2c2e33));
        // The panel is hidden at this point, but createComponentSnapshot paints a component
        // whether or not it is visible; it only needs a size.
        component.getTransportPanel().setBounds (0, 0, 300, 64);
        image = component.getTransportPanel().createComponentSnapshot ({ 0, 0, 300, 64 });
        EXPECT_EQ (image.getPixelAt (150, 0), juce::Colour (0xff2c2e33));
    }

    TEST (MainWindows, UserSizeReadsTwoNumbersOrNothing)
    {
        test::UiFixture ui;
        auto& settings = ui.context().getSettings();
        // The text has to split at single spaces into exactly two parts. The double space makes a
        // third, empty part and so gives nothing, while "abc 600" has two parts, the first of
        // which reads as 0.
        const std::pair<const char*, std::pair<int, int>> cases[] = {
            { "800 600", { 800, 600 } }, { "800", { 0, 0 } }, { "1 2 3", { 0, 0 } },
            { "800  600", { 0, 0 } },    { "", { 0, 0 } },    { "abc 600", { 0, 600 } },
        };
        for (const auto& [text, expected] : cases)
        {
            settings.setValue ("documentWindowSize", juce::String (text));
            const auto size = MainWindow::getUserSize (ui.context());
            EXPECT_EQ (std::make_pair (size.getWidth(), size.getHeight()), expected) << text;
        }
        settings.removeValue ("documentWindowSize");
        // JUCE calls a rectangle empty when either side is zero, so the 0 by 600 result above
        // would also count as empty in this check.
        EXPECT_TRUE (MainWindow::getUserSize (ui.context()).isEmpty());
    }

    TEST (MainWindows, OnlyASizeTheUserDragsIsStored)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        test::UiFixture::place (window, { 40, 30, 1200, 760 });
        ASSERT_TRUE (window.isShowing());
        EXPECT_EQ (savedSize (ui.context()), "");

        window.setSize (1100, 700);
        ui.settle (200);
        EXPECT_EQ (savedSize (ui.context()), "") << "a size set from code is not the user's";
        // Back to 1200 by 760, because the drag below counts its steps from that size.
        window.setSize (1200, 760);
        ui.settle (300);

        // Drag the frame's bottom-right corner with the real mouse.
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        // The window manager's frame lies outside getScreenBounds. While its size is unknown this
        // stays zero, and the corner computed below is that of the bare window.
        juce::BorderSize<int> frame;
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;
        const auto bounds = window.getScreenBounds();
        // getRight and getBottom give the first pixel outside, so subtracting 2 lands just inside
        // the frame's outer corner.
        const int cornerX = bounds.getRight() + frame.getRight() - 2, cornerY = bounds.getBottom() + frame.getBottom() - 2;
        xdotool ("mousemove " + juce::String (cornerX) + " " + juce::String (cornerY));
        ui.settle (200);
        xdotool ("mousedown 1");
        ui.settle (200);
        // Ten steps of 20 by 6 pixels shrink the window by 200 and 60: 1200 - 200 = 1000 wide, 760
        // - 60 = 700 high.
        for (int step = 1; step <= 10; ++step)
        {
            xdotool ("mousemove " + juce::String (cornerX - 20 * step) + " " + juce::String (cornerY - 6 * step));
            ui.settle (60);
        }
        // The window manager's last resize reaches the window while the button is still held.
        test::runMessagesUntil ([&] { return window.getWidth() == 1000 && window.getHeight() == 700; }, 3000);
        ui.settle (200);
        xdotool ("mouseup 1");
        ui.settle (300);
        EXPECT_EQ (window.getWidth(), 1000);
        EXPECT_EQ (window.getHeight(), 700);
        // The size is stored as width, one space and height, the form that getUserSize can read
        // back.
        EXPECT_EQ (savedSize (ui.context()), "1000 700");
    }

    TEST (MainWindows, WithoutASavedStateTheFirstWindowFillsTheUserArea)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow (true);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (primary, nullptr);
        // Until the window manager has told the frame, the bare window filling the screen would
        // pass as well: wait for the frame too.
        juce::BorderSize<int> frame;
        test::runMessagesUntil ([&]
        {
            const auto known = peer->getFrameSizeIfPresent();
            if (known)
                frame = *known;
            // The window has to fill the user area together with its frame, so the frame is added
            // to the bounds before comparing.
            return known && frame.addedTo (window.getScreenBounds()) == primary->userArea;
        }, 10000);
        // The result of the wait is not used; if time runs out, this comparison fails and prints
        // both rectangles.
        EXPECT_EQ (frame.addedTo (window.getScreenBounds()), primary->userArea);

        // The state it leaves behind brings the next window back where this one was.
        const auto bounds = window.getBounds();
        // bounds is a copy, so it stays valid when the first window is removed.
        ui.windows.clear();
        auto& next = ui.makeWindow (true);
        test::runMessagesUntil ([&] { return next.getBounds().getWidth() == bounds.getWidth()
                                             && next.getBounds().getHeight() == bounds.getHeight(); }, 10000);
        EXPECT_EQ (next.getBounds().getWidth(), bounds.getWidth());
        EXPECT_EQ (next.getBounds().getHeight(), bounds.getHeight());
    }

    TEST (MainWindows, AKeyOfADisabledCommandIsLoggedAndPassesOn)
    {
        test::TempFolder logs;
        // Logging starts before the fixture exists and stops after the inner block has destroyed
        // it; the file is read only then.
        Diagnostics::start (logs.get(), "test", "0");
        {
            test::UiFixture ui;
            // Offers a single command that is registered with Ctrl+J but inactive, which is the
            // state the log line has to describe.
            struct Target final : juce::ApplicationCommandTarget
            {
                juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
                void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (0x7f001); }
                void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
                {
                    info = juce::ApplicationCommandInfo (id);
                    info.shortName = "Frobnicate";
                    info.setActive (false);
                    info.addDefaultKeypress ('j', juce::ModifierKeys::ctrlModifier);
                }
                bool perform (const InvocationInfo&) override { return true; }
            } target;

            auto& manager = ui.context().commandManager;
            manager.registerAllCommandsForTarget (&target);
            manager.setFirstCommandTarget (&target);
            auto& window = ui.makeWindow();
            UnhandledKeys keys (manager);
            // Both keys must be passed on, hence false. Only Ctrl+J belongs to the command above,
            // so the one log line expected below is for that key.
            EXPECT_FALSE (keys.keyPressed (juce::KeyPress ('j', juce::ModifierKeys::ctrlModifier, 0), &window));
            EXPECT_FALSE (keys.keyPressed (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0),
                                           &window));
            // The manager keeps a plain pointer to target, which is destroyed at the end of this
            // block, before ui. It has to be detached first.
            manager.setFirstCommandTarget (nullptr);
            manager.removeCommand (0x7f001);
        }
        Diagnostics::stop();
        const auto log = logs.get().getChildFile ("Varn.log").loadFileAsString();
        const auto key = juce::KeyPress ('j', juce::ModifierKeys::ctrlModifier, 0).getTextDescription();
        EXPECT_TRUE (log.contains ("Shortcut not taken: " + key + " (Frobnicate), disabled, target ")) << log;
        EXPECT_TRUE (log.contains ("; focus ")) << log;
        // The first and last positions agree only if the text occurs once, or not at all, which
        // the check for the full line rules out.
        EXPECT_EQ (log.indexOf ("Shortcut not taken"), log.lastIndexOf ("Shortcut not taken"));
    }
}
