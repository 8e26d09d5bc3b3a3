// The account panel against a mock account service. The cases that look into the secret
// store run in a keychain session of their own (CTest "AccountPanel.WithService", through
// tests/platform/keychain-session.sh) and skip themselves anywhere else.
#include "controls/dialogs/AccountPanel.h"

#include "app/Account.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"
#include "platform/SecureStore.h"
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
        // Gate for the work that belongs in the separate keychain session. The variable must hold
        // exactly "service"; when it is unset the empty default makes this false, so a plain run
        // of the test program takes the skipping path.
        bool inKeychainSession()
        {
            return juce::SystemStats::getEnvironmentVariable ("VARN_KEYCHAIN_SESSION", {}) == "service";
        }

        // Each test gets its own local HTTP server, settings folder, log folder and context, and
        // drives the real dialog through the helpers below. The panel's requests are answered
        // while the message loop runs, so a test sets the server's reply first, then presses a
        // button, then waits on a condition with a time limit.
        class AccountPanelTest : public testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                logs = fixture.folder.file ("logs");
                logs.createDirectory();
                Diagnostics::start (logs, "Varn test", "8.0.0 (553)");
                // The service address goes into the settings file and the default replies go into
                // the server before make() builds the context, so no test starts with a context
                // that points elsewhere.
                fixture.writeSettings ("accountServiceUrl", server.getRoot());
                server.reply ("/login/start", { 200, "{}" });
                server.reply ("/logout", { 200, "{}" });
                fixture.make();
                SecureStore::remove (Account::signInKey);
            }

            void TearDown() override
            {
                // The order matters: the dialogs were opened with a reference to the context, so
                // they are closed before it is reset. The default look and feel is cleared last,
                // while the look member still exists, because JUCE would otherwise keep a pointer
                // to a destroyed object.
                closeFittedDialogs();
                if (inKeychainSession())
                    SecureStore::remove (Account::signInKey);
                fixture.context.reset();
                Diagnostics::stop();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            AppContext& context() { return *fixture.context; }

            // show() hands nothing back, so the window is found by its title, polled for up to ten
            // seconds until it is on screen. The result is null when no such window turns up or
            // its content is another type; callers assert on it before use.
            AccountPanel* open()
            {
                AccountPanel::show (context());
                juce::DialogWindow* window = nullptr;
                test::runMessagesUntil ([&] { return (window = test::findDialogWindow ("Mirewold Account")) != nullptr && window->isShowing(); }, 10000);
                return window != nullptr ? dynamic_cast<AccountPanel*> (window->getContentComponent()) : nullptr;
            }

            // Picks the last label among the panel's direct children, so it depends on child
            // order: a label added after the message line would be returned instead. The panel
            // must have at least one label, since the result is dereferenced without a check.
            static juce::Label& status (AccountPanel& panel)
            {
                juce::Label* last = nullptr;
                for (auto* child : panel.getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        last = label; // the message line comes after the intro
                return *last;
            }

            // Looks the editor up afresh on each call, so no test holds a reference to it across a
            // step change. The panel must contain a text editor when this is called.
            static juce::TextEditor& field (AccountPanel& panel) { return *test::findChild<juce::TextEditor> (panel); }

            // A failed ASSERT returns from this helper only; the calling test is marked as failed
            // but carries on. ASSERT macros also need a function returning void, which is why the
            // button isn't handed back.
            static void press (AccountPanel& panel, const juce::String& text)
            {
                auto* button = test::findButton (panel, text);
                ASSERT_NE (button, nullptr) << text;
                ASSERT_TRUE (button->isEnabled()) << text;
                button->onClick(); // at once: a triggered click waits for the message loop
            }

            /** Types the address and waits for the code step. */
            void reachCodeStep (AccountPanel& panel)
            {
                field (panel).setText ("a@b.c");
                press (panel, "Send Code");
                ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getStep() == AccountPanel::Step::code; }, 10000));
            }

            void picture (AccountPanel& panel, const char* name)
            {
                // The condition is never true, so this simply runs the message loop for the full
                // 60 ms, giving pending layout and painting time to finish before the snapshot.
                test::runMessagesUntil ([] { return false; }, 60);
                // The window, for the background the panel is drawn on.
                auto& window = *panel.getTopLevelComponent();
                EXPECT_TRUE (test::savePicture (window.createComponentSnapshot (window.getLocalBounds()), name).existsAsFile());
            }

            juce::String log() const { return logs.getChildFile (Diagnostics::logFileName).loadFileAsString(); }

            test::HttpTestServer server;
            test::ContextFixture fixture;
            VarnLookAndFeel look;
            juce::File logs;
        };
    }

    TEST_F (AccountPanelTest, SendCodeAsksForTheCodeAndAWrongCodeIsShownInRedAndKept)
    {
        auto* panel = open();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getStep(), AccountPanel::Step::email);
        EXPECT_NE (test::findButton (*panel, "Send Code"), nullptr);
        picture (*panel, "account-email.png");

        reachCodeStep (*panel);
        EXPECT_EQ (server.requestsTo ("/login/start").at (0).json()["email"].toString(), "a@b.c");
        EXPECT_EQ (status (*panel).getText(), "Type the 6-digit code we sent to a@b.c.");
        EXPECT_EQ (field (*panel).getText(), "");
        EXPECT_NE (test::findButton (*panel, "Sign In"), nullptr);
        picture (*panel, "account-code.png");

        // Replaces the reply before the button is pressed, so the request meets a 400 whose JSON
        // error text the panel is expected to show word for word.
        server.reply ("/login/verify", { 400, "{\"error\":\"That code isn't right or has expired.\"}" });
        field (*panel).setText ("123456");
        press (*panel, "Sign In");
        // Checked without running the message loop in between: press() calls the handler directly,
        // so the busy text and the disabled field must be set before the handler returns.
        EXPECT_EQ (status (*panel).getText(), "Signing in...");
        EXPECT_FALSE (field (*panel).isEnabled());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return status (*panel).getText() == "That code isn't right or has expired."; }, 10000));
        EXPECT_EQ (status (*panel).findColour (juce::Label::textColourId), juce::Colour (0xffff8a80));
        EXPECT_EQ (field (*panel).getText(), "123456");
        EXPECT_TRUE (field (*panel).isEnabled());
        // The keyboard is back in the field, the wrong code selected: typing replaces it.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return field (*panel).hasKeyboardFocus (false); }, 2000));
        EXPECT_EQ (field (*panel).getHighlightedText(), "123456");
        EXPECT_NE (test::findButton (*panel, "Sign In"), nullptr);
        EXPECT_EQ (panel->getStep(), AccountPanel::Step::code);
        picture (*panel, "account-wrong-code.png");
        EXPECT_TRUE (context().getAccountSignIn().isEmpty());
    }

    TEST_F (AccountPanelTest, AnUnreachableServiceIsShownAtTheEmailStep)
    {
        // Changed after the context was made, so this also relies on the panel using the address
        // as it stands when the code is requested, not one remembered from startup.
        context().getSettings().setValue ("accountServiceUrl", "http://192.0.2.1/"); // not this computer: never asked
        auto* panel = open();
        ASSERT_NE (panel, nullptr);
        field (*panel).setText ("a@b.c");
        press (*panel, "Send Code");
        // The field becoming usable again marks the end of the attempt. The step can't serve as
        // the signal, because a failure leaves it at email.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return field (*panel).isEnabled(); }, 10000));
        EXPECT_EQ (status (*panel).getText(), "Varn couldn't reach Mirewold. Check the internet connection and try again.");
        EXPECT_EQ (panel->getStep(), AccountPanel::Step::email);
    }

    TEST_F (AccountPanelTest, ClosedWhileSendingStoresNothing)
    {
        auto* panel = open();
        ASSERT_NE (panel, nullptr);
        reachCodeStep (*panel);
        server.reply ("/login/verify", { 200, "{\"refreshToken\":\"rt-closed\",\"account\":{\"email\":\"a@b.c\"}}" });
        // Holds the reply back so that the dialog can be closed while the sign-in is still under
        // way; released too early, the test would cover an ordinary sign-in instead.
        server.hold();
        field (*panel).setText ("654321");
        press (*panel, "Sign In");
        // Two requests, because the first was the one to /login/start from reachCodeStep(). The
        // second shows that the code has really been sent before the dialog closes.
        ASSERT_TRUE (server.waitForRequests (2));
        closeFittedDialogs();
        server.release();
        // Gives the late, successful reply 300 ms to arrive and be handled. Without this wait the
        // checks below would pass merely because nothing had happened yet.
        test::runMessagesUntil ([] { return false; }, 300);
        EXPECT_TRUE (context().getAccountSignIn().isEmpty());
        EXPECT_EQ (context().getAccountEmail(), "");
        EXPECT_FALSE (log().contains ("Signed in"));
    }

    TEST_F (AccountPanelTest, TheRightCodeKeepsTheSignInInTheSecureStoreAndSignOutOfflineRemovesIt)
    {
        if (! inKeychainSession())
            GTEST_SKIP() << "runs in its own secret-service session (ctest -R AccountPanel.WithService)";
        auto* panel = open();
        ASSERT_NE (panel, nullptr);
        reachCodeStep (*panel);
        server.reply ("/login/verify", { 200, "{\"refreshToken\":\"rt-secret-42\",\"account\":{\"email\":\"a@b.c\"}}" });
        field (*panel).setText ("111222");
        press (*panel, "Sign In");
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel->getStep() == AccountPanel::Step::signedIn; }, 10000));
        EXPECT_EQ (status (*panel).getText(), "Signed in as a@b.c");
        EXPECT_NE (test::findButton (*panel, "Sign Out"), nullptr);
        picture (*panel, "account-signed-in.png");
        const auto verify = server.requestsTo ("/login/verify").at (0).json();
        EXPECT_EQ (verify["code"].toString(), "111222");
        EXPECT_EQ (verify["device"]["name"].toString(), juce::SystemStats::getComputerName());

        EXPECT_EQ (SecureStore::get (Account::signInKey), "rt-secret-42");
        // Writes pending settings to disk first; otherwise the token could be missing from the
        // file only because it had not been saved yet.
        context().settings.saveIfNeeded();
        EXPECT_FALSE (fixture.getSettingsFile().loadFileAsString().contains ("rt-secret-42"));
        EXPECT_TRUE (log().contains ("Signed in to a Mirewold account."));
        EXPECT_FALSE (log().contains ("rt-secret-42"));

        // A new panel starts signed in; signing out with the service gone still signs out here.
        closeFittedDialogs();
        // The old pointer belonged to the closed dialog, so it is replaced by the new panel, which
        // has to find the stored sign-in without asking for a code.
        panel = open();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getStep(), AccountPanel::Step::signedIn);
        context().getSettings().setValue ("accountServiceUrl", "http://127.0.0.1:9/");
        press (*panel, "Sign Out");
        // No message loop runs between the press and these checks, so signing out here must take
        // effect at once, without waiting for the service to answer or fail.
        EXPECT_EQ (panel->getStep(), AccountPanel::Step::email);
        EXPECT_EQ (SecureStore::get (Account::signInKey), "");
        EXPECT_TRUE (context().getAccountSignIn().isEmpty());
        EXPECT_EQ (context().getAccountEmail(), "");
    }
}
