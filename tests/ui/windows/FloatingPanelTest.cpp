/*
 * Drives real FloatingPanel windows on an X display and checks how size, place, stacking and
 * keyboard focus come out once the window manager has had its say. A test prepares the display,
 * installs the static foreground hook, makes a content component and then the panel around it, and
 * shows the panel before measuring. Requests go out through the panel, and the answers are read
 * back from the component, from its peer, from xprop or from the log. As many of them come late,
 * such checks first run the message loop until a condition holds or a time runs out.
 */
#include "platform/gui/FloatingPanel.h"
#include "ProgramOutput.h"
#include "document/Diagnostics.h"

#include "UiFixture.h"

namespace varn
{
    namespace
    {
        // Answers the panels' question whether the program is in front with yes, whatever the
        // desktop says. The hooks are static and would outlive the test, so the destructor clears
        // both, including getMainWindow, which one test points at its own window. Declare it after
        // the UiFixture, so that the hook is gone before that window.
        struct InForeground
        {
            InForeground()  { FloatingPanel::foregroundTestForTesting = [] { return true; }; }
            ~InForeground() { FloatingPanel::foregroundTestForTesting = nullptr; FloatingPanel::getMainWindow = nullptr; }
        };

        /** The window manager's state of the panel's window, as the X server has it. */
        juce::String windowStateOf (FloatingPanel& panel)
        {
            auto* peer = panel.getWindow().getPeer();
            // Without a peer, or when xprop gives nothing, the result is an empty string, in which
            // no state name is found.
            if (peer == nullptr)
                return juce::String();
            // On X11 the native handle is the window's XID; xprop takes it as a decimal number.
            const auto id = juce::String ((juce::pointer_sized_int) peer->getNativeHandle());
            return test::programOutput ({ "xprop", "-id", id, "_NET_WM_STATE" }).value_or (juce::String());
        }

        void showAndFrame (FloatingPanel& panel)
        {
            panel.setVisible (true);
            // The frame size is empty until the decoration of the window is known. Frame positions
            // measured earlier would lack the title bar.
            if (auto* peer = panel.getWindow().getPeer())
                test::runMessagesUntil ([peer] { return (bool) peer->getFrameSizeIfPresent(); }, 3000);
            test::UiFixture::settle (300);
        }
    }

    TEST (FloatingPanel, FollowsItsContentFromTheTopEdgeAndASetPlaceReadsBack)
    {
        test::prepareDisplay();
        InForeground foreground;
        juce::Component content;
        content.setSize (300, 100);
        FloatingPanel panel (content, "Palette", true, false);
        showAndFrame (panel);

        panel.setTopLeft ({ 200, 220 });
        // The wait may run out without failing anything; the comparison after it decides and
        // prints both points.
        test::runMessagesUntil ([&] { return panel.getTopLeft() == juce::Point<int> (200, 220); }, 3000);
        EXPECT_EQ (panel.getTopLeft(), juce::Point<int> (200, 220));

        content.setSize (300, 240);
        test::UiFixture::settle (300);
        EXPECT_EQ (panel.getTopLeft(), juce::Point<int> (200, 220));
        EXPECT_EQ (content.getHeight(), 240);
        // The window is taller than the content by its own border, so 240 is expected only after
        // taking that off.
        EXPECT_EQ (panel.getWindow().getHeight() - panel.getWindow().getContentComponentBorder().getTopAndBottom(), 240);

        // Here the point is the corner of the outer frame with the window manager's title bar,
        // while setTopLeft() above places the content.
        panel.setFrameTopLeft ({ 150, 160 });
        test::runMessagesUntil ([&] { return panel.getFrameBounds().getPosition() == juce::Point<int> (150, 160); }, 3000);
        EXPECT_EQ (panel.getFrameBounds().getPosition(), juce::Point<int> (150, 160));
    }

    // The window manager answers each size the program gives, late: an answer that brings
    // back an earlier size is not the user's resizing. A size the program never set is.
    TEST (FloatingPanel, ALateAnswerWithAnEarlierSizeLeavesTheContentAlone)
    {
        test::prepareDisplay();
        InForeground foreground;
        juce::Component content;
        content.setSize (289, 330);
        FloatingPanel panel (content, "Section", true, false);
        showAndFrame (panel);
        auto& window = panel.getWindow();
        const auto border = window.getContentComponentBorder();

        // The panel has now given two sizes, for contents of 289 x 330 and 289 x 366. When the
        // window falls back to the first, the panel must know it as its own and put 366 back. No
        // messages run before the checks, so this has to happen within setSize().
        content.setSize (289, 366);
        window.setSize (289 + border.getLeftAndRight(), 330 + border.getTopAndBottom());   // the late answer
        EXPECT_EQ (content.getHeight(), 366);
        EXPECT_EQ (window.getHeight(), 366 + border.getTopAndBottom());

        window.setSize (320 + border.getLeftAndRight(), 400 + border.getTopAndBottom());   // the user's
        EXPECT_EQ (content.getWidth(), 320);
        EXPECT_EQ (content.getHeight(), 400);
    }

    TEST (FloatingPanel, StaysOverTheWindowsWhenShownAgain)
    {
        test::prepareDisplay();
        InForeground foreground;
        juce::Component content;
        content.setSize (200, 80);
        FloatingPanel panel (content, "Above", true, false);
        const auto stateOf = [&panel] { return windowStateOf (panel); };

        showAndFrame (panel);
        EXPECT_TRUE (stateOf().contains ("_NET_WM_STATE_ABOVE")) << stateOf();
        panel.setVisible (false);
        test::UiFixture::settle (300);
        // A window manager may drop _NET_WM_STATE when a window is hidden, so the second check
        // needs the panel to ask for the state anew on being shown.
        showAndFrame (panel);
        EXPECT_TRUE (panel.isVisible());
        EXPECT_TRUE (stateOf().contains ("_NET_WM_STATE_ABOVE")) << stateOf();
    }

    TEST (FloatingPanel, AFixedSizePanelSnapsBack)
    {
        test::prepareDisplay();
        InForeground foreground;
        juce::Component content;
        content.setSize (200, 80);
        // The third argument is false here and true in the other tests; with it the size 420 x 300
        // below is refused and the content stays 200 x 80.
        FloatingPanel panel (content, "Fixed", false, false);
        showAndFrame (panel);

        panel.getWindow().setSize (420, 300);      // as a window manager might
        test::UiFixture::settle (300);
        EXPECT_EQ (content.getWidth(), 200);
        EXPECT_EQ (content.getHeight(), 80);
        const auto border = panel.getWindow().getContentComponentBorder();
        EXPECT_EQ (panel.getWindow().getWidth(), 200 + border.getLeftAndRight());
    }

    TEST (FloatingPanel, AClickGivesTheKeyboardBackUnlessItLandsInAField)
    {
        test::UiFixture ui;
        InForeground foreground;
        test::TempFolder logs;
        // Hand-backs are counted from the log, so logging starts before the panel exists. The
        // block below ends the panel before logging stops.
        Diagnostics::start (logs.get(), "test", "0");
        {
            auto& main = ui.makeWindow();
            test::UiFixture::place (main, { 100, 100, 700, 500 });
            // The panel asks this hook which window gets the keyboard back. The reference stays
            // valid because the fixture, declared first, is destroyed after the hook is cleared.
            FloatingPanel::getMainWindow = [&main]() -> juce::Component* { return &main; };

            juce::Component content;
            content.setSize (240, 80);
            juce::TextButton button ("Play");
            juce::TextEditor field;
            content.addAndMakeVisible (button);
            content.addAndMakeVisible (field);
            button.setBounds (10, 10, 80, 24);
            field.setBounds (10, 44, 200, 24);
            FloatingPanel panel (content, "Toolbar", true, false);
            showAndFrame (panel);

            // A click as the window system delivers it, before or after the activation.
            const auto click = [&panel] (juce::Component& target)
            {
                auto& window = panel.getWindow();
                auto* peer = window.getPeer();
                ASSERT_NE (peer, nullptr);
                // The peer wants coordinates in the window. The button's centre is (40, 12) in
                // itself and (50, 22) in the content, to which the content's place in the window
                // is added.
                const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
                const auto time = juce::Time::currentTimeMillis();
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                        juce::MouseInputSource::defaultPressure, 0.0f, time);
                // No button modifier means released. The same point 20 ms later makes it a click
                // and not a drag.
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, 0.0f, time + 20);
            };

            const auto givenBack = [&logs]
            {
                int count = 0;
                for (const auto& line : juce::StringArray::fromLines (logs.file (Diagnostics::logFileName).loadFileAsString()))
                    count += line.contains ("The Toolbar palette was made the key window");
                return count;
            };

            // The window manager may act on a hand-back late: wait until the server agrees.
            const auto settledOnMain = [&]
            {
                auto* mainPeer = main.getPeer();
                auto* panelPeer = panel.getWindow().getPeer();
                EXPECT_TRUE (mainPeer != nullptr && panelPeer != nullptr);
                if (mainPeer != nullptr && panelPeer != nullptr)
                {
                    EXPECT_TRUE (test::runMessagesUntil ([&] { return mainPeer->isFocused() && ! panelPeer->isFocused(); }, 5000));
                }
                test::UiFixture::settle (200);
            };

            // Showing it may have activated it already (or not, as the window manager likes):
            // count from here.
            if (! test::runMessagesUntil ([&] { return main.getPeer() != nullptr && main.getPeer()->isFocused(); }, 2000))
                main.toFront (true);
            settledOnMain();
            const int before = givenBack();

            // Activated without a click: the keyboard goes back.
            panel.toFront();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return givenBack() == before + 1 && main.isActiveWindow(); }, 5000));
            settledOnMain();

            // A click on its button makes it active for a moment only.
            panel.toFront();
            click (button);
            // A late second activation by the window manager, with no click, is given back too.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return givenBack() >= before + 2 && main.isActiveWindow(); }, 5000));
            settledOnMain();
            // Counted anew, since the click may have brought one hand-back or more.
            const int beforeField = givenBack();

            // Into its field, the keyboard stays there, however late the window manager is.
            panel.toFront();
            click (field);
            EXPECT_TRUE (test::runMessagesUntil ([&] { return field.hasKeyboardFocus (false); }, 5000));
            test::UiFixture::settle (300);
            EXPECT_TRUE (field.hasKeyboardFocus (false));
            EXPECT_TRUE (panel.getWindow().isActiveWindow());
            EXPECT_EQ (givenBack(), beforeField);
        }
        Diagnostics::stop();
        const auto log = logs.file (Diagnostics::logFileName).loadFileAsString();
        // The main window's title names a document: the log says only which window.
        EXPECT_TRUE (log.contains ("The Toolbar palette was made the key window: the keyboard given back to the main window")) << log;
    }

    // Lowered and raised again, a panel keeps its window and its place to the pixel: the
    // window manager places a re-created window anew, a little off each time.
    TEST (FloatingPanel, LowerAllTakesExactlyTheVisiblePanelsOffTheTopAndBackInPlace)
    {
        test::prepareDisplay();
        InForeground foreground;
        EXPECT_FALSE ((bool) FloatingPanel::lowerAll());

        juce::Component a, b;
        a.setSize (100, 50);
        b.setSize (100, 50);
        FloatingPanel shown (a, "Shown", true, false), hidden (b, "Hidden", true, false);
        showAndFrame (shown);
        shown.setFrameTopLeft ({ 300, 200 });
        ASSERT_TRUE (test::runMessagesUntil ([&] { return shown.getFrameBounds().getPosition() == juce::Point<int> (300, 200); }, 3000));
        test::UiFixture::settle (300);
        const auto frame = shown.getFrameBounds();
        // Kept to compare at the end: the same peer shows that the window was not re-created.
        const auto* peer = shown.getWindow().getPeer();

        // Several rounds, so that a shift of one pixel per round would add up and show.
        for (int i = 0; i < 3; ++i)
        {
            const auto restore = FloatingPanel::lowerAll();
            ASSERT_TRUE ((bool) restore);
            // xprop shows the window manager's view, which follows late and is polled;
            // isLoweredFromTop() is then read once, without waiting.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return ! windowStateOf (shown).contains ("_NET_WM_STATE_ABOVE"); }, 3000))
                << windowStateOf (shown);
            EXPECT_TRUE (isLoweredFromTop (shown.getWindow()));
            EXPECT_FALSE (isLoweredFromTop (hidden.getWindow()));   // not visible: left alone
            EXPECT_FALSE ((bool) FloatingPanel::lowerAll());          // lowered already: nothing more to do
            restore();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return windowStateOf (shown).contains ("_NET_WM_STATE_ABOVE"); }, 3000))
                << windowStateOf (shown);
            EXPECT_FALSE (isLoweredFromTop (shown.getWindow()));
        }
        test::UiFixture::settle (500);
        EXPECT_EQ (shown.getWindow().getPeer(), peer);
        EXPECT_EQ (shown.getFrameBounds(), frame);
    }
}
