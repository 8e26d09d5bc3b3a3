/*
 * Tests how a release feed is read and how an update check turns it into an alert, a log entry or
 * silence. The fixture runs a local HTTP server, points the update address at it and makes a
 * context; a test sets the reply, calls checkForUpdates() and works the alert that appears. The
 * flag passed to that call separates a check the user asked for, which reports its outcome, from
 * an automatic one, which stays quiet unless there is a build to offer. The skippedBuild and
 * lastUpdateCheck settings carry state from one check to the next.
 */
#include "controls/dialogs/UpdateCheck.h"

#include "app/Release.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Diagnostics.h"
#include "platform/FileManager.h"
#include "controls/dialogs/Alerts.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "HttpTestServer.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        const char* feedPath = "/varn/downloads/latest-linux.json";

        // Joins the JSON by hand without escaping, so url and notes must not contain quotes or
        // backslashes. The default notes have spaces at both ends so that the parser's trimming
        // shows.
        juce::String feed (int build, const juce::String& url = "https://example.com/varn-8.0.1.deb", const juce::String& notes = " Faster. ")
        {
            return "{\"build\": " + juce::String (build) + ", \"version\": \"8.0.1\", \"url\": \"" + url
                 + "\", \"date\": \"2026-12-01\", \"notes\": \"" + notes + "\"}";
        }

        // Looks at direct children only and returns null if no button has the text.
        juce::Button* findButton (juce::Component& parent, const juce::String& text)
        {
            for (auto* child : parent.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                    return button;
            return nullptr;
        }

        juce::StringArray buttonsOf (juce::Component& alert)
        {
            juce::StringArray texts;
            for (auto* child : alert.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    texts.add (button->getButtonText());
            return texts;
        }

        // Members are destroyed in reverse order, so the server outlives the context that sends
        // requests to it.
        class UpdateCheck : public testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                Diagnostics::start (fixture.folder.file ("logs"), "Varn test", "8.0.0 (553)");
                // The address is written before make(), so the context already finds it when it
                // starts.
                fixture.writeSettings ("updateServiceUrl", server.getRoot());
                fixture.make();
            }

            void TearDown() override
            {
                // An open alert is closed while the context and look still exist. Logging stops
                // after the context has gone, and the default look is cleared before its member is
                // destroyed. A test may have reset the context already; resetting it again does
                // nothing.
                closeAlert();
                fixture.context.reset();
                Diagnostics::stop();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // Must not be called once a test has reset the fixture's context, since it
            // dereferences the pointer unchecked.
            AppContext& context() { return *fixture.context; }

            // Returns null if no alert came. If one was in front but not yet showing when time ran
            // out, it is still returned.
            juce::AlertWindow* waitForAlert (int timeoutMs = 10000)
            {
                juce::AlertWindow* alert = nullptr;
                test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr && alert->isShowing(); }, timeoutMs);
                return alert;
            }

            void click (const juce::String& text)
            {
                // A failed ASSERT in here leaves click() but not the calling test, which carries
                // on with its next line.
                auto* alert = waitForAlert();
                ASSERT_NE (alert, nullptr);
                auto* button = findButton (*alert, text);
                ASSERT_NE (button, nullptr) << text;
                button->triggerClick();
                // Waiting for the alert to go keeps the next waitForAlert() from picking up this
                // one again.
                ASSERT_TRUE (test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000));
            }

            void closeAlert()
            {
                if (auto* alert = getFrontAlert())
                {
                    alert->exitModalState (0);
                    test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
                }
            }

            /** Runs an automatic check and waits long enough for any request it made. */
            void checkAutomatically()
            {
                // The first wait ends as soon as the request count rises; the second gives the
                // reply 300 ms to be handled. With no request, both run out, so a silent check
                // takes about 1.8 seconds.
                const auto before = server.getRequests().size();
                checkForUpdates (context(), false);
                test::runMessagesUntil ([&] { return server.getRequests().size() > before; }, 1500);
                test::runMessagesUntil ([] { return false; }, 300);
            }

            juce::String log() { return fixture.folder.file ("logs").getChildFile (Diagnostics::logFileName).loadFileAsString(); }

            test::HttpTestServer server;
            test::ContextFixture fixture;
            VarnLookAndFeel look;
        };
    }

    TEST (Release, ParsesOnlyAFeedWithABuildAndASecureUrl)
    {
        const auto release = Release::parse (feed (554));
        ASSERT_TRUE (release.has_value());
        EXPECT_EQ (release->build, 554);
        EXPECT_EQ (release->version, "8.0.1");
        EXPECT_EQ (release->url, "https://example.com/varn-8.0.1.deb");
        EXPECT_EQ (release->date, "2026-12-01");
        EXPECT_EQ (release->notes, "Faster.");
        // The scheme is compared without regard to case, and version, date and notes may be
        // absent.
        EXPECT_TRUE (Release::parse (R"({"build": 9, "url": "HTTPS://a.example/x"})").has_value());
        // Among the refused feeds are a plain http address, a build of 0, a missing build, and a
        // build given as a string instead of a number.
        for (const auto* text : { R"({"build": 554, "url": "http://a.example/x"})", R"({"build": 0, "url": "https://a.example/x"})",
                                  R"({"url": "https://a.example/x"})", R"({"build": "554", "url": "https://a.example/x"})",
                                  "[554]", "<html>", "" })
            EXPECT_FALSE (Release::parse (text).has_value()) << text;
        // The trailing slash of the base address is not doubled.
        EXPECT_EQ (Release::feedUrl ("https://updates.example/"), "https://updates.example/varn/downloads/latest-linux.json");

        EXPECT_EQ (describeNewRelease (*release, 553), "Varn 8.0.1 (build 554) is available. You have build 553.\n\nWhat's new:\nFaster.\n\n"
                                                       "Download it, then quit Varn and run the installer.");
        auto quiet = *release;
        quiet.notes = "";
        EXPECT_EQ (describeNewRelease (quiet, 553), "Varn 8.0.1 (build 554) is available. You have build 553.\n\n"
                                                    "Download it, then quit Varn and run the installer.");
    }

    TEST_F (UpdateCheck, ANewerBuildIsOfferedAndASkippedOneOnlyWhenAsked)
    {
        server.reply (feedPath, { 200, feed (554) });
        checkForUpdates (context(), true);
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "A New Varn Is Available");
        EXPECT_EQ (buttonsOf (*alert), juce::StringArray ({ "Download", "Skip This Version", "Later" }));
        test::runMessagesUntil ([] { return false; }, 100);
        EXPECT_TRUE (test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "update-available.png").existsAsFile());
        // The header asks caches on the way to check with the server, so a stale feed is not
        // served.
        EXPECT_EQ (server.requestsTo (feedPath).at (0).header ("cache-control"), "no-cache");
        click ("Skip This Version");
        EXPECT_EQ (context().getSettings().getIntValue ("skippedBuild"), 554);

        // Automatic checks pass over the skipped build; asked, it is offered again.
        context().getSettings().setValue ("lastUpdateCheck", "0");
        // With the stamp put back to 0 the check is due, so the missing alert comes from the
        // skipped build and not from the time limit.
        checkAutomatically();
        EXPECT_EQ (getFrontAlert(), nullptr);
        checkForUpdates (context(), true);
        ASSERT_NE (waitForAlert(), nullptr);
        click ("Later");

        // A second automatic check within two hours asks nothing and writes nothing.
        context().getSettings().setValue ("lastUpdateCheck", "0");
        server.reply (feedPath, { 200, feed (555) });
        checkAutomatically();
        ASSERT_NE (waitForAlert(), nullptr); // 555 is newer than the skipped build
        click ("Later");
        // Both values are taken after the check that found 555, so the immediate repeat can be
        // compared with them.
        const auto stamp = context().getSettings().getValue ("lastUpdateCheck");
        const auto requests = server.getRequests().size();
        checkAutomatically();
        EXPECT_EQ (server.getRequests().size(), requests);
        EXPECT_EQ (context().getSettings().getValue ("lastUpdateCheck"), stamp);
    }

    TEST_F (UpdateCheck, TheOwnBuildIsUpToDateAndABadFeedIsNoInformation)
    {
        server.reply (feedPath, { 200, feed (553) });
        // The same feed is used twice: unasked it shows nothing, while the asked check below says
        // that the build is current.
        checkAutomatically();
        EXPECT_EQ (getFrontAlert(), nullptr);
        checkForUpdates (context(), true);
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Varn Is Up to Date");
        test::runMessagesUntil ([] { return false; }, 100);
        test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "update-up-to-date.png");
        click ("OK");

        // The build is newer, but the address is plain http, so the whole feed counts as unusable
        // and no download is offered.
        server.reply (feedPath, { 200, feed (554, "http://example.com/varn.deb") });
        checkForUpdates (context(), true);
        alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Check for Updates");
        click ("OK");
        EXPECT_TRUE (log().contains ("Update check: no release information")) << log();

        // An error page with a feed in it is no feed either; unasked, nothing is shown.
        server.reply (feedPath, { 500, feed (554) });
        context().getSettings().setValue ("lastUpdateCheck", "0");
        // The body alone would be a valid offer of 554, so silence here shows that the status code
        // is taken into account.
        checkAutomatically();
        EXPECT_EQ (getFrontAlert(), nullptr);
    }

    TEST_F (UpdateCheck, WithoutAServerItSaysNoneIsSetAndAsksNothing)
    {
        context().getSettings().setValue ("updateServiceUrl", juce::String());
        // The address was cleared after the context was made, so the check has to read the setting
        // when it runs.
        checkAutomatically();
        EXPECT_EQ (getFrontAlert(), nullptr);
        checkForUpdates (context(), true);
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Check for Updates");
        juce::String message;
        for (auto* child : alert->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                message = label->getText();
        EXPECT_TRUE (message.contains ("No update server is set")) << message;
        // Advice about the connection would mislead when the cause is a missing setting.
        EXPECT_FALSE (message.contains ("internet connection")) << message;
        click ("OK");
        // The local server is still running, so an empty request list shows that its earlier
        // address was not used.
        EXPECT_TRUE (server.getRequests().empty());
    }

    TEST_F (UpdateCheck, ALateAnswerAfterTheContextHasGoneTouchesNothing)
    {
        server.reply (feedPath, { 200, feed (554) });
        server.hold();
        checkForUpdates (context(), true);
        // The request must have arrived before the context is destroyed; otherwise there would be
        // no answer under way to come late.
        ASSERT_TRUE (server.waitForRequests (1));
        fixture.context.reset();
        server.release();
        // Gives the released answer a full second to arrive. A callback still using the context
        // would show itself here as a crash or an alert.
        test::runMessagesUntil ([] { return false; }, 1000);
        EXPECT_EQ (getFrontAlert(), nullptr);
    }

    TEST_F (UpdateCheck, DownloadHandsTheAddressToTheOpenerAsOneArgument)
    {
        const auto bin = fixture.folder.file ("bin");
        bin.createDirectory();
        const auto record = fixture.folder.file ("opened.txt");
        const auto opener = bin.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + "'\n", false, false, "\n");
        opener.setExecutePermission (true);
        // The folder goes at the front of PATH, so this script is found before any installed
        // xdg-open.
        const auto path = bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        test::ScopedEnvironment onPath ("PATH", path.toRawUTF8());
        const auto workingFolder = juce::File::getCurrentWorkingDirectory();
        // If a shell expanded the address, touch would create its file in the working folder, so
        // that is moved to the temporary one.
        fixture.folder.get().setAsCurrentWorkingDirectory();

        const juce::String url = "https://example.invalid/a$(touch pwned)b";
        server.reply (feedPath, { 200, feed (554, url) });
        checkForUpdates (context(), true);
        click ("Download");
        // The shell creates the file empty before printf fills it, hence the size check. EXPECT
        // rather than ASSERT lets the test go on to restore the working folder after a timeout.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return record.existsAsFile() && record.getSize() > 0; }, 10000));
        workingFolder.setAsCurrentWorkingDirectory();
        // One argument, with the address unchanged: the $(...) part has been neither run nor split
        // at its space.
        EXPECT_EQ (record.loadFileAsString(), "1\n" + url + "\n");
        EXPECT_FALSE (fixture.folder.file ("pwned").exists());
        EXPECT_FALSE (workingFolder.getChildFile ("pwned").exists());
        // A file address is refused, with false as the result.
        EXPECT_FALSE (openInBrowser ("file:///etc/passwd"));
    }
}
