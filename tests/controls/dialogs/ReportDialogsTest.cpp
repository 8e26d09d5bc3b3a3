/*
 * Opens the report and consent dialogs on a real message loop and checks what they show, send and
 * remember. A test first calls `start`, which lays out the traces of the last run, starts the
 * diagnostics and makes the context; it then opens a dialog, waits for its panel and presses
 * buttons by their text. Reports go to a local HTTP server whose recorded requests are compared
 * with what was entered. The outcome is also read from the crash state, the settings and the log
 * file.
 */
#include "controls/dialogs/ReportDialogs.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LaunchFitted.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "HttpTestServer.h"
#include "Pictures.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Holds what a test shares with its dialogs: the server, the folder with logs and
        // settings, and the look. `start` isn't part of SetUp because the tests differ in the
        // crash, the automatic setting and the key.
        class ReportDialogs : public testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // The answer for tests that don't set their own; a test that wants a refusal
                // replaces it before sending.
                server.reply ("/v1/report", { 200, "{}" });
            }

            /** Opens the run (after a crash of another version when asked) and makes the context. */
            AppContext& start (bool afterCrash, bool automatic = false, bool withKey = true)
            {
                const auto logs = fixture.folder.file ("logs");
                logs.createDirectory();
                // Both files have to be there before Diagnostics::start, which then finds them as
                // what the last run left. The version in the crash text differs from the running
                // one on purpose: a crash report has to be filed under 7.9.0 (540), not 8.0.0
                // (553).
                if (afterCrash)
                {
                    logs.getChildFile (Diagnostics::runningMarkerName).replaceWithText ("1");
                    logs.getChildFile (Diagnostics::crashFileName).replaceWithText ("Varn crashed: SIGSEGV (bad memory access)\nVersion: 7.9.0 (540)\n");
                }
                Diagnostics::start (logs, "Varn test", "8.0.0 (553)");
                juce::StringPairArray values;
                values.set ("reportServiceUrl", server.getRoot());
                if (withKey)
                    values.set ("reportServiceKey", juce::String (std::string (48, 'a')));
                values.set ("sendCrashReportsAutomatically", automatic ? "1" : "0");
                // Written before the context is made, so that it starts with the server address,
                // the key and the automatic choice.
                fixture.writeSettings (values);
                return fixture.make();
            }

            // Goes from the front to the back: alerts, then dialogs, then the context they were
            // opened with, then the diagnostics. The look is a member of this fixture, so it stops
            // being the default before it is destroyed.
            void TearDown() override
            {
                while (auto* alert = getFrontAlert())
                {
                    alert->exitModalState (0);
                    // Waits until this alert is no longer in front; otherwise the loop could meet
                    // the same one again.
                    test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
                }
                closeFittedDialogs();
                fixture.context.reset();
                Diagnostics::stop();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            juce::AlertWindow* waitForAlert (const juce::String& title)
            {
                juce::AlertWindow* alert = nullptr;
                test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr && alert->isShowing() && alert->getName() == title; }, 10000);
                // Checked again because the wait may have timed out with an alert of another title
                // in `alert`.
                return alert != nullptr && alert->getName() == title ? alert : nullptr;
            }

            /** The panel of the launched dialog with that title, once it shows. */
            static juce::Component* waitForPanel (const juce::String& title)
            {
                juce::DialogWindow* window = nullptr;
                test::runMessagesUntil ([&] { return (window = test::findDialogWindow (title)) != nullptr && window->isShowing(); }, 10000);
                return window != nullptr ? window->getContentComponent() : nullptr;
            }

            // Pumps messages while it waits, since a dialog closes through the message loop; false
            // means that it was still there after 5 s.
            static bool isGone (const juce::String& title)
            {
                return test::runMessagesUntil ([&] { return test::findDialogWindow (title) == nullptr; }, 5000);
            }

            // A disabled button counts as missing and fails the test. The handler has run when
            // this returns, so a caller can check its effect on the next line.
            static void press (juce::Component& parent, const juce::String& text)
            {
                if (auto* button = test::findButton (parent, text); button != nullptr && button->isEnabled())
                    return button->onClick(); // at once: a triggered click waits for the message loop
                ADD_FAILURE() << "no button " << text;
            }

            // A hidden toggle gives null, the same as none, because the user can't see either.
            static juce::ToggleButton* toggleOf (juce::Component& panel)
            {
                auto* toggle = test::findChild<juce::ToggleButton> (panel);
                return toggle != nullptr && toggle->isVisible() ? toggle : nullptr;
            }

            // Looks at the panel's direct children only. The bar between the texts keeps a search
            // from matching across two labels.
            static juce::String labelTexts (juce::Component& panel)
            {
                juce::StringArray texts;
                for (auto* child : panel.getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        texts.add (label->getText());
                return texts.joinIntoString ("|");
            }

            void picture (juce::Component& panel, const char* name)
            {
                // Pumps messages for 100 ms, so that pending layout and painting are done before
                // the snapshot.
                test::runMessagesUntil ([] { return false; }, 100);
                // The window, for the background the panel is drawn on.
                auto& window = *panel.getTopLevelComponent();
                EXPECT_TRUE (test::savePicture (window.createComponentSnapshot (window.getLocalBounds()), name).existsAsFile());
            }

            // Reads the file anew on each call, so a wait that polls it sees lines as they are
            // added.
            juce::String log() { return fixture.folder.file ("logs").getChildFile (Diagnostics::logFileName).loadFileAsString(); }

            test::HttpTestServer server;
            test::ContextFixture fixture;
            VarnLookAndFeel look;
        };
    }

    TEST_F (ReportDialogs, AProblemReportCarriesTheNoteAndSaysItWasSent)
    {
        auto& context = start (false);
        // With an account signed in, the panel has to name it and the report has to carry it.
        context.setAccountSignIn ("rt", "ana@example.com");
        showDiagnosticReport (context, false);
        auto* panel = waitForPanel ("Send Diagnostic Report");
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), 480);
        EXPECT_EQ (panel->getHeight(), 280);
        EXPECT_EQ (toggleOf (*panel), nullptr);
        EXPECT_NE (test::findButton (*panel, "Cancel"), nullptr);
        EXPECT_TRUE (labelTexts (*panel).contains ("Never your audio or file names. It's sent from your account (ana@example.com)"));
        auto* note = test::findChild<juce::TextEditor> (*panel);
        ASSERT_NE (note, nullptr);
        note->setText ("The meter froze.\nTwice.");
        picture (*panel, "report-problem.png");

        // Keeps the answer back so that the state between the press and the reply can be checked;
        // without it the reply could come first.
        server.hold();
        press (*panel, "Send Report");
        auto* sending = test::findButton (*panel, "Sending...");
        ASSERT_NE (sending, nullptr); // greyed until the answer
        EXPECT_FALSE (sending->isEnabled());
        server.release();

        ASSERT_NE (waitForAlert ("Report Sent"), nullptr);
        EXPECT_TRUE (isGone ("Send Diagnostic Report"));
        const auto request = server.requestsTo ("/v1/report").at (0);
        EXPECT_EQ (request.header ("content-type"), "application/json");
        EXPECT_EQ (request.header ("x-varn-key"), juce::String (std::string (48, 'a')));
        EXPECT_EQ (request.header ("x-install"), context.getInstallId());
        EXPECT_EQ (request.header ("x-kind"), "manual");
        EXPECT_EQ (request.header ("x-version"), "8.0.0 (553)");
        // The line break has to survive the trip through JSON.
        EXPECT_EQ (request.json()["note"].toString(), "The meter froze.\nTwice.");
        EXPECT_EQ (request.json()["account"].toString(), "ana@example.com");
    }

    TEST_F (ReportDialogs, ARefusedReportSaysWhatTheServerSaid)
    {
        auto& context = start (false);
        server.reply ("/v1/report", { 500, "{\"error\":\"down\"}" });
        showDiagnosticReport (context, false);
        auto* panel = waitForPanel ("Send Diagnostic Report");
        ASSERT_NE (panel, nullptr);
        // Nobody is signed in here, so the panel mustn't speak of an account.
        EXPECT_FALSE (labelTexts (*panel).contains ("your account"));
        press (*panel, "Send Report");
        auto* alert = waitForAlert ("Couldn't Send the Report");
        ASSERT_NE (alert, nullptr);
        // Only the start is compared; what follows the colon is left open.
        EXPECT_TRUE (test::alertMessage (*alert).startsWith ("The report server said no (500): ")) << test::alertMessage (*alert);
    }

    TEST_F (ReportDialogs, ACrashIsOfferedAndDontSendForgetsIt)
    {
        auto& context = start (true);
        checkForCrashReport (context);
        auto* panel = waitForPanel ("Varn Quit Unexpectedly");
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getHeight(), 300);
        ASSERT_NE (toggleOf (*panel), nullptr);
        // Ticked although `start` wrote the automatic setting as off: the panel doesn't simply
        // show the stored value.
        EXPECT_TRUE (toggleOf (*panel)->getToggleState());
        picture (*panel, "report-crash.png");
        press (*panel, "Don't Send");
        EXPECT_TRUE (isGone ("Varn Quit Unexpectedly"));
        // Declining counts as dealing with the crash, so it is forgotten although nothing was
        // sent.
        EXPECT_FALSE (Diagnostics::lastRunCrashed());
        EXPECT_TRUE (server.getRequests().empty());
    }

    TEST_F (ReportDialogs, ACrashReportOfAnotherVersionIsFiledUnderItAndStoresTheChoice)
    {
        auto& context = start (true);
        showDiagnosticReport (context, true);
        auto* panel = waitForPanel ("Varn Quit Unexpectedly");
        ASSERT_NE (panel, nullptr);
        toggleOf (*panel)->setToggleState (false, juce::dontSendNotification);
        press (*panel, "Send Report");
        ASSERT_NE (waitForAlert ("Report Sent"), nullptr);
        // The default is true, so a missing value would fail here as well as a wrong one.
        EXPECT_FALSE (context.getSettings().getBoolValue ("sendCrashReportsAutomatically", true));
        const auto request = server.requestsTo ("/v1/report").at (0);
        EXPECT_EQ (request.header ("x-kind"), "crash");
        EXPECT_EQ (request.header ("x-version"), "7.9.0 (540)");
        // The sending version is added at the end of the info text, so a report filed under the
        // old version still tells which one sent it.
        EXPECT_TRUE (request.json()["files"]["info.txt"].toString().contains ("\n\nSent by Varn 8.0.0 (553)\n"));
        EXPECT_FALSE (Diagnostics::lastRunCrashed());
    }

    TEST_F (ReportDialogs, EscapeInTheNoteOnlyClosesTheWindow)
    {
        auto& context = start (true);
        showDiagnosticReport (context, true);
        auto* panel = waitForPanel ("Varn Quit Unexpectedly");
        ASSERT_NE (panel, nullptr);
        auto* note = test::findChild<juce::TextEditor> (*panel);
        ASSERT_NE (note, nullptr);
        // Given straight to the editor, which has to report the key as handled and close the
        // dialog from inside the note.
        EXPECT_TRUE (note->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (isGone ("Varn Quit Unexpectedly"));
        // Closing the window is neither sending nor declining, so the crash stays on record.
        EXPECT_TRUE (Diagnostics::lastRunCrashed()) << "offered again next time";
        EXPECT_TRUE (server.getRequests().empty());
    }

    TEST_F (ReportDialogs, AProblemReportNeverClearsACrash)
    {
        auto& context = start (true);
        showDiagnosticReport (context, false);
        auto* panel = waitForPanel ("Send Diagnostic Report");
        ASSERT_NE (panel, nullptr);
        press (*panel, "Send Report");
        ASSERT_NE (waitForAlert ("Report Sent"), nullptr);
        // A report was sent, but it wasn't about the crash; only sending or declining in the crash
        // dialog clears it.
        EXPECT_TRUE (Diagnostics::lastRunCrashed());
    }

    TEST_F (ReportDialogs, AutomaticCrashReportsShowNothingAndLogAFailure)
    {
        // After a crash, with automatic sending on and no key, so the attempt has to fail.
        auto& context = start (true, true, false); // no key in this copy
        checkForCrashReport (context);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return log().contains ("Couldn't send the crash report: "); }, 10000)) << log();
        // Checked only after the failure is in the log, when an alert or a dialog would have had
        // its chance to open.
        EXPECT_EQ (getFrontAlert(), nullptr);
        EXPECT_EQ (test::findDialogWindow ("Varn Quit Unexpectedly"), nullptr);
        EXPECT_TRUE (Diagnostics::lastRunCrashed()); // kept for the next try
    }

    TEST_F (ReportDialogs, TheUsageQuestionIsAskedOnceAndOkWithoutATickIsANo)
    {
        auto& context = start (false);
        askForUsageConsent (context);
        auto* panel = waitForPanel ("Usage Summaries");
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), 500);
        EXPECT_EQ (panel->getHeight(), 300);
        ASSERT_NE (toggleOf (*panel), nullptr);
        EXPECT_FALSE (toggleOf (*panel)->getToggleState());
        EXPECT_NE (test::findChild<juce::HyperlinkButton> (*panel), nullptr);
        picture (*panel, "usage-consent.png");

        // Escape: unanswered.
        auto* window = panel->findParentComponentOfClass<juce::DialogWindow>();
        // Called through the Component base; keyPressed is virtual, so the window's own handling
        // still runs.
        ASSERT_TRUE (static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (isGone ("Usage Summaries"));
        EXPECT_FALSE (context.hasAnsweredUsageConsent());

        // Escape left the question open, so asking again has to show the dialog a second time.
        askForUsageConsent (context);
        panel = waitForPanel ("Usage Summaries");
        ASSERT_NE (panel, nullptr);
        press (*panel, "OK");
        EXPECT_TRUE (isGone ("Usage Summaries"));
        EXPECT_TRUE (context.hasAnsweredUsageConsent());
        // The toggle was left unticked, so OK stores an answer, and that answer is no.
        EXPECT_FALSE (context.options.sendUsageSummaries);
        EXPECT_EQ (context.getSettings().getValue ("usageConsentMethod"), "first launch");
        askForUsageConsent (context);
        // A dialog may open late, so messages run for 200 ms before its absence is checked.
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_EQ (test::findDialogWindow ("Usage Summaries"), nullptr);
    }
}
