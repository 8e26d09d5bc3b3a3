/*
 * Opens the report and consent alerts against a local HTTP server and a temporary settings folder,
 * presses their buttons as a user would and checks what was sent, stored or logged. A test first
 * calls start, which lays out the logs, starts Diagnostics and makes the context, then opens an
 * alert and picks it up with waitForAlert. Clicks and closings take effect only while messages are
 * pumped, so results are mostly polled for. TearDown closes leftover alerts before it drops the
 * context and stops Diagnostics.
 */
#include "ui/dialogs/ReportDialogs.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"
#include "ui/dialogs/Alerts.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "HttpTestServer.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        class ReportDialogs : public testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // Reports are answered with success unless a test keeps them from being sent.
                server.reply ("/v1/report", { 200, "{}" });
            }

            /** Opens the run (after a crash of another version when asked) and makes the context. */
            AppContext& start (bool afterCrash, bool automatic = false, bool withKey = true)
            {
                const auto logs = fixture.folder.file ("logs");
                logs.createDirectory();
                if (afterCrash)
                {
                    // Both files have to be in place before Diagnostics::start is given the
                    // folder, so that they count as left behind by an earlier run.
                    logs.getChildFile (Diagnostics::runningMarkerName).replaceWithText ("1");
                    // The version differs from the running one passed to Diagnostics::start, so a
                    // test can tell which of the two a report is filed under.
                    logs.getChildFile (Diagnostics::crashFileName).replaceWithText ("Varn crashed: SIGSEGV (bad memory access)\nVersion: 7.9.0 (540)\n");
                }
                Diagnostics::start (logs, "Varn test", "8.0.0 (553)");
                juce::StringPairArray values;
                // The settings are written before fixture.make(), so the new context starts with
                // the local server as its report service.
                values.set ("reportServiceUrl", server.getRoot());
                // Without the key a report can't be sent, which is how the automatic test gets its
                // failure.
                if (withKey)
                    values.set ("reportServiceKey", juce::String (std::string (48, 'a')));
                values.set ("sendCrashReportsAutomatically", automatic ? "1" : "0");
                fixture.writeSettings (values);
                return fixture.make();
            }

            void TearDown() override
            {
                // Closes alerts one by one, as a failed test may leave some open. The modal state
                // ends through the message loop, so each round waits until another alert, or none,
                // is in front before it asks again; the old pointer is only compared by then, not
                // followed.
                while (auto* alert = getFrontAlert())
                {
                    alert->exitModalState (0);
                    test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
                }
                // The context goes while Diagnostics still runs and the look and feel is still
                // installed.
                fixture.context.reset();
                Diagnostics::stop();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // Gives the front alert once it shows under this title, or null after 10 s. The title
            // is compared again after the wait because a timeout can leave a different alert in
            // the variable.
            juce::AlertWindow* waitForAlert (const juce::String& title)
            {
                juce::AlertWindow* alert = nullptr;
                test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr && alert->isShowing() && alert->getName() == title; }, 10000);
                return alert != nullptr && alert->getName() == title ? alert : nullptr;
            }

            // Finds the button by its exact text among the alert's direct children. The click is
            // posted, so callers must pump messages before they look for its effect; a missing
            // button fails the test but doesn't stop it.
            static void press (juce::AlertWindow& alert, const juce::String& text)
            {
                for (auto* child : alert.getChildren())
                    if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                        return button->triggerClick();
                ADD_FAILURE() << "no button " << text;
            }

            // Returns null when the alert has no tick box, which one test expects and others rule
            // out before using it.
            static juce::ToggleButton* toggleOf (juce::AlertWindow& alert)
            {
                for (auto* child : alert.getChildren())
                    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                        return toggle;
                return nullptr;
            }

            void picture (juce::AlertWindow& alert, const char* name)
            {
                // Pumps for 100 ms so that pending layout and painting are done before the
                // snapshot.
                test::runMessagesUntil ([] { return false; }, 100);
                EXPECT_TRUE (test::savePicture (alert.createComponentSnapshot (alert.getLocalBounds()), name).existsAsFile());
            }

            // Reads the file afresh on each call, so it can be used as a condition to poll.
            juce::String log() { return fixture.folder.file ("logs").getChildFile (Diagnostics::logFileName).loadFileAsString(); }

            // Members are destroyed in reverse order, so the server outlives the fixture whose
            // settings point to it.
            test::HttpTestServer server;
            test::ContextFixture fixture;
            VarnLookAndFeel look;
        };
    }

    TEST_F (ReportDialogs, AProblemReportCarriesTheNoteAndSaysItWasSent)
    {
        auto& context = start (false);
        context.setAccountSignIn ("rt", "ana@example.com");
        showDiagnosticReport (context, false);
        auto* window = waitForAlert ("Send Diagnostic Report");
        ASSERT_NE (window, nullptr);
        // A report the user asks for has no tick box; the one about automatic sending belongs to
        // the crash window.
        EXPECT_EQ (toggleOf (*window), nullptr);
        juce::TextEditor* note = nullptr;
        for (auto* child : window->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                note = editor;
        ASSERT_NE (note, nullptr);
        // Two lines, to show that the line break survives the trip through JSON.
        note->setText ("The meter froze.\nTwice.");
        picture (*window, "report-problem.png");
        press (*window, "Send Report");

        // The second alert means the exchange with the server is over, so the request can be read
        // without more waiting.
        ASSERT_NE (waitForAlert ("Report Sent"), nullptr);
        const auto request = server.requestsTo ("/v1/report").at (0);
        EXPECT_EQ (request.header ("x-kind"), "manual");
        EXPECT_EQ (request.header ("x-version"), "8.0.0 (553)");
        EXPECT_EQ (request.json()["note"].toString(), "The meter froze.\nTwice.");
        EXPECT_EQ (request.json()["account"].toString(), "ana@example.com");
    }

    TEST_F (ReportDialogs, ACrashIsOfferedAndDontSendForgetsIt)
    {
        auto& context = start (true);
        checkForCrashReport (context);
        auto* window = waitForAlert ("Varn Quit Unexpectedly");
        ASSERT_NE (window, nullptr);
        ASSERT_NE (toggleOf (*window), nullptr);
        // The tick starts on although start stored the setting as "0".
        EXPECT_TRUE (toggleOf (*window)->getToggleState());
        picture (*window, "report-crash.png");
        press (*window, "Don't Send");
        // The crash is forgotten when the posted click is handled, so this polls; only then does
        // an empty request list mean anything.
        EXPECT_TRUE (test::runMessagesUntil ([] { return ! Diagnostics::lastRunCrashed(); }, 5000));
        EXPECT_TRUE (server.getRequests().empty());
    }

    TEST_F (ReportDialogs, ACrashReportOfAnotherVersionIsFiledUnderItAndStoresTheChoice)
    {
        auto& context = start (true);
        showDiagnosticReport (context, true);
        auto* window = waitForAlert ("Varn Quit Unexpectedly");
        ASSERT_NE (window, nullptr);
        // Unticks the box before sending, so that the choice stored with the report is a no.
        toggleOf (*window)->setToggleState (false, juce::dontSendNotification);
        press (*window, "Send Report");
        ASSERT_NE (waitForAlert ("Report Sent"), nullptr);
        // The fallback is true, so a setting that was missing altogether would fail this check.
        EXPECT_FALSE (context.getSettings().getBoolValue ("sendCrashReportsAutomatically", true));
        const auto request = server.requestsTo ("/v1/report").at (0);
        EXPECT_EQ (request.header ("x-kind"), "crash");
        // The header carries the version from the crash file, 7.9.0, while the text file below
        // names the running 8.0.0 as the sender.
        EXPECT_EQ (request.header ("x-version"), "7.9.0 (540)");
        EXPECT_TRUE (request.json()["files"]["info.txt"].toString().contains ("\n\nSent by Varn 8.0.0 (553)\n"));
        EXPECT_FALSE (Diagnostics::lastRunCrashed());
    }

    TEST_F (ReportDialogs, AutomaticCrashReportsShowNothingAndLogAFailure)
    {
        auto& context = start (true, true, false); // no key in this copy
        checkForCrashReport (context);
        // With no alert to wait for, the log line is the only sign that the attempt has ended.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return log().contains ("Couldn't send the crash report: "); }, 10000)) << log();
        EXPECT_EQ (getFrontAlert(), nullptr);
        EXPECT_TRUE (Diagnostics::lastRunCrashed()); // kept for the next try
    }

    TEST_F (ReportDialogs, TheUsageQuestionIsAskedOnceAndOkWithoutATickIsANo)
    {
        auto& context = start (false);
        askForUsageConsent (context);
        auto* window = waitForAlert ("Usage Summaries");
        ASSERT_NE (window, nullptr);
        ASSERT_NE (toggleOf (*window), nullptr);
        EXPECT_FALSE (toggleOf (*window)->getToggleState());
        picture (*window, "usage-consent.png");

        window->exitModalState (0); // Escape: unanswered
        // The first alert must be gone before the question is asked again, since the second one
        // has the same title and waitForAlert could pick up the old one.
        test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
        EXPECT_FALSE (context.hasAnsweredUsageConsent());

        askForUsageConsent (context);
        window = waitForAlert ("Usage Summaries");
        ASSERT_NE (window, nullptr);
        // OK with the box left unticked counts as an answer, and the answer is no.
        press (*window, "OK");
        EXPECT_TRUE (test::runMessagesUntil ([&] { return context.hasAnsweredUsageConsent(); }, 5000));
        EXPECT_FALSE (context.options.sendUsageSummaries);
        EXPECT_EQ (context.getSettings().getValue ("usageConsentMethod"), "first launch");
        askForUsageConsent (context);
        // Gives a third question 200 ms to show up before its absence is checked.
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_EQ (getFrontAlert(), nullptr);
    }
}
