/*
 * Shows real alert boxes on the display and checks them from the outside: what they log, how they
 * affect floating windows, which index a button reports and how their text is spaced. Boxes open
 * and close through the message loop, so the tests show one, wait for it to become the front
 * alert, trigger a click and wait again for the result. The front alert is shared by the whole
 * program, so a box must be gone before the next one is looked for. Spacing is measured on a
 * snapshot of the box, not taken from layout values.
 */
#include "controls/dialogs/Alerts.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"
#include "platform/gui/FloatingPanel.h"

#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Polls for up to five seconds, keeping the latest front alert in the variable the
        // condition assigns. It returns null if there is still none at the end, so callers assert
        // on the result.
        juce::AlertWindow* waitForAlert()
        {
            test::prepareDisplay();
            juce::AlertWindow* alert = nullptr;
            test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr && alert->isShowing(); }, 5000);
            return alert;
        }

        /** The lowest row above `limit` where the box draws anything but its background. */
        int lowestInkAbove (const juce::Image& image, int limit)
        {
            // Stays -1 when no row above the limit has any ink.
            int lowest = -1;
            // Two pixels are left out at the top and sides so the edge of the box isn't taken for
            // text. Rows run downwards, so the last one recorded is the lowest; the limit row
            // itself is not examined.
            for (int y = 2; y < limit; ++y)
                for (int x = 2; x < image.getWidth() - 2; ++x)
                    if (! test::closeTo (image.getPixelAt (x, y), VarnLookAndFeel::window, 24))
                    {
                        lowest = y;
                        // Leaves only the inner loop: one differing pixel is enough to mark the
                        // row, and the scan goes on with the next.
                        break;
                    }
            return lowest;
        }

        // Searches direct children only and returns the first whose text matches exactly, or null.
        juce::Button* findButton (juce::Component& parent, const juce::String& text)
        {
            for (auto* child : parent.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                    return button;
            return nullptr;
        }
    }

    TEST (Alerts, ErrorBoxIsShownLoggedAndClosedByOk)
    {
        test::prepareDisplay();
        test::TempFolder folder;
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        Diagnostics::start (folder.get(), "Varn test", "8.0.0 (553)");

        // Two lines on purpose: the box gets the whole message, while the log checks below expect
        // the title and first line only.
        showError ("Title", "first line\nsecond line");
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Title");

        test::runMessagesUntil ([] { return false; }, 100);
        const auto picture = test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "error-box.png");
        EXPECT_TRUE (picture.existsAsFile());

        auto* ok = findButton (*alert, "OK");
        ASSERT_NE (ok, nullptr);
        ok->triggerClick();
        EXPECT_TRUE (test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000));

        // The log is stopped before its file is read back.
        Diagnostics::stop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        const auto log = folder.file (Diagnostics::logFileName).loadFileAsString();
        EXPECT_TRUE (log.contains ("Error shown: Title: first line")) << log;
        EXPECT_FALSE (log.contains ("second line")) << log;
    }

    TEST (Alerts, FloatingWindowsDropBehindABoxUntilItIsAnswered)
    {
        test::prepareDisplay();
        juce::DocumentWindow onTop ("On top", juce::Colours::black, 0, true);
        onTop.setSize (200, 100);
        onTop.setAlwaysOnTop (true);
        onTop.setVisible (true);
        juce::Component content;
        content.setSize (160, 80);
        FloatingPanel palette (content, "Palette", false, false);
        palette.setVisible (true);
        // A precondition: unless the palette starts out always on top, finding it lowered later
        // would prove nothing.
        ASSERT_TRUE (palette.getWindow().isAlwaysOnTop());

        showError ("Couldn't Save", "The disk is full.");
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_TRUE (isLoweredFromTop (onTop));
        EXPECT_TRUE (isLoweredFromTop (palette.getWindow()));

        auto* ok = findButton (*alert, "OK");
        ASSERT_NE (ok, nullptr);
        ok->triggerClick();
        ASSERT_TRUE (test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000));
        // Both windows must come back once the box is gone, the plain window as well as the
        // palette.
        EXPECT_FALSE (isLoweredFromTop (onTop));
        EXPECT_FALSE (isLoweredFromTop (palette.getWindow()));
    }

    TEST (Alerts, ChosenButtonsAreNumberedFromTheFirst)
    {
        // The expected value is the button's zero-based place in the order it was added, whatever
        // the number of buttons: with three buttons, "Two" gives 1 and "Three" gives 2.
        struct Case { int numButtons; const char* click; int expected; };
        const Case cases[] = { { 1, "One", 0 }, { 2, "One", 0 }, { 2, "Two", 1 },
                               { 3, "One", 0 }, { 3, "Two", 1 }, { 3, "Three", 2 } };
        for (const auto& c : cases)
        {
            auto options = juce::MessageBoxOptions().withTitle ("Choose").withMessage ("Which one?").withButton ("One");
            if (c.numButtons > 1)
                options = options.withButton ("Two");
            if (c.numButtons > 2)
                options = options.withButton ("Three");

            // -1 means no answer yet, as real indexes start at 0. The callback writes to this
            // local by reference, so the round has to wait for the answer before the variable goes
            // out of scope.
            int chosen = -1;
            showAlert (options, [&chosen] (int index) { chosen = index; });
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            auto* button = findButton (*alert, c.click);
            ASSERT_NE (button, nullptr) << c.click;
            button->triggerClick();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return chosen >= 0; }, 5000));
            EXPECT_EQ (chosen, c.expected) << c.numButtons << " buttons, " << c.click;
            // Lets the answered box disappear, or the next round's waitForAlert() could pick up
            // this one.
            test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
        }
    }

    // JUCE lays a box out with a band for a title that is drawn inside the text: the text must
    // still sit a normal gap above the buttons, and the window be no taller than that needs.
    TEST (Alerts, TextSitsANormalGapAboveTheButtons)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);

        struct Case { const char* name; bool direct; };
        for (const auto& c : { Case { "alert-two-lines.png", false }, Case { "alert-built-directly.png", true } })
        {
            // Owns the box built by hand until the round ends; it stays null for the other case,
            // where alert only points at a box shown by showAlert().
            std::unique_ptr<juce::AlertWindow> direct;
            juce::AlertWindow* alert = nullptr;
            int chosen = -1;
            if (c.direct)
            {
                // Built and shown by hand, as the usage question is: fitted once it is painted.
                direct = std::make_unique<juce::AlertWindow> ("Save changes?", "The document has changes.\nSave them first?",
                                                              juce::MessageBoxIconType::NoIcon);
                direct->addButton ("Save", 1);
                direct->addButton ("Cancel", 0);
                direct->setVisible (true);
                alert = direct.get();
                test::runMessagesUntil ([&] { return alert->isShowing(); }, 5000);
                alert->repaint();
            }
            else
            {
                showAlert (juce::MessageBoxOptions().withTitle ("Couldn't Open the File")
                               .withMessage ("The file is not a sound file Varn can read.\nChoose another one.")
                               .withButton ("OK").withButton ("Cancel"),
                           [&chosen] (int index) { chosen = index; });
                alert = waitForAlert();
            }
            ASSERT_NE (alert, nullptr) << c.name;
            // Both kinds of box get 200 ms of message loop, so that fitting and repainting are
            // done before anything is measured.
            test::runMessagesUntil ([] { return false; }, 200);

            auto* ok = findButton (*alert, c.direct ? "Save" : "OK");
            ASSERT_NE (ok, nullptr);
            const auto image = alert->createComponentSnapshot (alert->getLocalBounds());
            test::savePicture (image, c.name);

            const auto buttonTop = ok->getY();
            const auto ink = lowestInkAbove (image, buttonTop);
            // Stops here if the scan found nothing (-1) or only something near the top edge, since
            // a gap worked out from that would not be the distance to the message.
            ASSERT_GT (ink, 20) << c.name;
            // Counts the empty rows strictly between text and button: with the button top at 100
            // and the last ink on row 89, rows 90 to 99 are empty, and 100 - 89 - 1 = 10 lies
            // within the allowed 8 to 24.
            const auto gap = buttonTop - ink - 1;
            EXPECT_GE (gap, 8) << c.name;
            EXPECT_LE (gap, 24) << c.name << ": an empty band between the text and the buttons";
            // The space under the buttons is bounded as well, from 6 to 20 pixels, so surplus
            // height can't simply move from above the buttons to below them.
            EXPECT_LE (alert->getHeight() - ok->getBottom(), 20) << c.name;
            EXPECT_GE (alert->getHeight() - ok->getBottom(), 6) << c.name;

            // The box built by hand has no callback to wait for; leaving the round destroys it
            // through its owner.
            if (c.direct)
                continue;
            ok->triggerClick();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return chosen == 0; }, 5000));
            test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
