/*
 * Drives the app's message boxes as a user would: a box is opened without blocking, messages are
 * run until it is in front and showing, one of its buttons is found by its text and clicked, and
 * messages run again until the effect arrives. Clicks are delivered only while messages run, so
 * the tests have to pump them between the steps. One test also reads the log that the error box
 * leaves, the other the index handed to the callback.
 */
#include "ui/dialogs/Alerts.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"

#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        juce::AlertWindow* waitForAlert()
        {
            test::prepareDisplay();
            juce::AlertWindow* alert = nullptr;
            // The condition itself fetches the box, so after a timeout the pointer is what the
            // last try saw, null if there was no box.
            test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr && alert->isShowing(); }, 5000);
            return alert;
        }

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

        showError ("Title", "first line\nsecond line");
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Title");

        // The condition never holds, so this simply runs messages for 100 ms before the picture is
        // taken.
        test::runMessagesUntil ([] { return false; }, 100);
        const auto picture = test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "error-box.png");
        EXPECT_TRUE (picture.existsAsFile());

        auto* ok = findButton (*alert, "OK");
        ASSERT_NE (ok, nullptr);
        ok->triggerClick();
        EXPECT_TRUE (test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000));

        Diagnostics::stop();
        // look is a local, so it must stop being the default before it is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        const auto log = folder.file (Diagnostics::logFileName).loadFileAsString();
        EXPECT_TRUE (log.contains ("Error shown: Title: first line")) << log;
        EXPECT_FALSE (log.contains ("second line")) << log;
    }

    TEST (Alerts, ChosenButtonsAreNumberedFromTheFirst)
    {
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

            // -1 is no button's index, so reaching 0 or more shows that the callback has run.
            int chosen = -1;
            showAlert (options, [&chosen] (int index) { chosen = index; });
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            auto* button = findButton (*alert, c.click);
            ASSERT_NE (button, nullptr) << c.click;
            button->triggerClick();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return chosen >= 0; }, 5000));
            EXPECT_EQ (chosen, c.expected) << c.numButtons << " buttons, " << c.click;
            // The old box has to be gone, or the next round's wait could pick it up.
            test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
        }
    }
}
