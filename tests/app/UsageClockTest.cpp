/*
 * Drives the context's usage clock by hand and checks what it counts, saves and uploads.
 * DrivenClock replaces the timer, both time sources, the foreground check and the pointer, so time
 * moves when a test calls tick(). SignedIn adds a local HTTP server with prepared replies, whose
 * recorded requests show what was sent. In the upload tests order matters: sign in, set the reply,
 * tick, then run the message loop until the request and its completion have come through.
 */
#include "ContextFixture.h"

#include "app/UsageClock.h"
#include "app/UsageStats.h"
#include "document/Diagnostics.h"

#include "HttpTestServer.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** The clock under a test clock: nothing runs by itself, each tick is called by hand. */
        struct DrivenClock
        {
            // Works on the clock the context already owns. The lambdas read the members when they
            // are called, so a test changes a member and the next tick sees it. They capture this,
            // so the object must stay where it is: a copy's members would not be the ones the
            // clock reads.
            explicit DrivenClock (AppContext& c) : context (c), clock (*c.usageClock)
            {
                // Stopped before anything is replaced, so no real tick can land among those made
                // by hand.
                clock.stopTimer();
                clock.millisecondCounter = [this] { return milliseconds; };
                clock.wallClock = [this] { return now; };
                clock.isForeground = [this] { return foreground; };
                clock.pointer = [this] { return pointer; };
            }

            void tick (int n = 1)
            {
                for (int i = 0; i < n; ++i)
                {
                    // Both clocks move before the callback, so a tick sees its own step as already
                    // passed. After a test sets now to seven days on, for example, the callback
                    // sees seven days and 15 seconds. The 15 seconds are written out below, so a
                    // change to tickMs needs the same change there.
                    milliseconds += AppContext::UsageClock::tickMs;
                    now = now + juce::RelativeTime::seconds (15);
                    clock.timerCallback();
                }
            }

            AppContext& context;
            AppContext::UsageClock& clock;
            double milliseconds = 1.0e6;
            juce::Time now = juce::Time::getCurrentTime();
            bool foreground = true;
            juce::Point<int> pointer;
        };
    }

    // One run in which the phases build on each other: the totals are never reset until the
    // rollover at the end, so a tick added early on shifts the expected seconds after it.
    TEST (UsageClock, CountsOpenAndActiveTimeSavesAndRollsOver)
    {
        test::ContextFixture fixture;
        // Consent is written before make(), so the context starts with it.
        fixture.writeSettings ("sendUsageSummaries", "1");
        auto& context = fixture.make();
        DrivenClock driven (context);
        auto& stats = *context.usageStats;

        // The first tick only starts the clock.
        driven.tick();
        EXPECT_TRUE (driven.clock.hasStarted());
        EXPECT_EQ (stats.getOpenSeconds(), 0.0);

        // In front and recently used: open and active.
        driven.clock.applicationCommandInvoked (juce::ApplicationCommandTarget::InvocationInfo (0x7777)); // activity
        // The command used is not one this test registers, yet it counts as activity, so this tick
        // adds 15 seconds to both totals.
        driven.tick();
        EXPECT_EQ (stats.getOpenSeconds(), 15.0);
        EXPECT_EQ (stats.getActiveSeconds(), 15.0);

        // Idle for more than two minutes, or in the background: open only.
        driven.milliseconds += AppContext::UsageClock::activityWindowMs;
        // The jump alone is as long as the activity window, and the tick's own step puts the last
        // use beyond it.
        driven.tick();
        driven.foreground = false;
        driven.tick();
        // Three counted ticks of 15 seconds make 45. The jump of a whole activity window is not in
        // the total, so a tick adds one tick's length however far the millisecond counter has
        // moved.
        EXPECT_EQ (stats.getOpenSeconds(), 45.0);
        EXPECT_EQ (stats.getActiveSeconds(), 15.0);

        // In front again, a pointer moved since the last tick is use; one that stays is not.
        driven.foreground = true;
        driven.pointer = { 40, 30 };
        driven.tick();
        EXPECT_EQ (stats.getActiveSeconds(), 30.0);
        driven.milliseconds += AppContext::UsageClock::activityWindowMs;
        // The earlier move has aged out of the window and the pointer still at 40, 30 is no new
        // move, so active time stays at 30.
        driven.tick();
        EXPECT_EQ (stats.getActiveSeconds(), 30.0);

        // Every 20 counted ticks the statistics are saved.
        ASSERT_TRUE (stats.isDirty());
        // Tops the count up to the saving tick instead of assuming it. Five ticks have counted by
        // now, as the first only started the clock, so with 20 ticks to a save 15 more are run.
        // The check before it matters: had nothing been dirty, a clean state afterwards would
        // prove no save.
        driven.tick (AppContext::UsageClock::ticksPerSave - driven.clock.getTicks());
        EXPECT_FALSE (stats.isDirty());
        EXPECT_TRUE (stats.getFile().existsAsFile());

        // Seven days on, the period closes into a summary.
        driven.now = stats.getStart() + juce::RelativeTime::days (7);
        driven.tick();
        EXPECT_EQ (stats.getPending().size(), 1);
        // Zero and not 15: the time of the tick that closes the period does not land in the new
        // one.
        EXPECT_EQ (stats.getOpenSeconds(), 0.0);
    }

    // No settings are written, so the question is still unanswered. With consent, three ticks
    // would give 30 seconds, the first one only starting the clock. The tick count stays at 0 too,
    // so the schedules that depend on it don't advance.
    TEST (UsageClock, NothingIsCountedWithoutConsent)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        DrivenClock driven (context);
        driven.tick (3);
        EXPECT_EQ (context.usageStats->getOpenSeconds(), 0.0);
        EXPECT_EQ (driven.clock.getTicks(), 0);
    }

    // Calls the clock's listener method directly, so no command target has to exist or perform
    // anything. One invocation gives two counts, one for the command's name and one for the way it
    // was invoked.
    TEST (UsageClock, InvokedCommandsAreCountedByNameAndWay)
    {
        test::ContextFixture fixture;
        fixture.writeSettings ("sendUsageSummaries", "1");
        auto& context = fixture.make();

        juce::ApplicationCommandInfo play (0x1001);
        play.setInfo ("Play", "Play", "Transport", 0);
        juce::ApplicationCommandInfo nameless (0x1002);
        // The description is empty, so the count has to use the short name, "Zoom In".
        nameless.setInfo ("Zoom In", "", "View", 0);
        context.commandManager.registerCommand (play);
        context.commandManager.registerCommand (nameless);

        using Info = juce::ApplicationCommandTarget::InvocationInfo;
        Info byKey (0x1001);
        byKey.invocationMethod = Info::fromKeyPress;
        Info byMenu (0x1002);
        byMenu.invocationMethod = Info::fromMenu;
        // Not registered, and its invocation method is left at JUCE's default, direct. The last
        // check shows that such a call is dropped whole and not counted under "other".
        Info unknown (0x7777);
        context.usageClock->applicationCommandInvoked (byKey);
        context.usageClock->applicationCommandInvoked (byMenu);
        context.usageClock->applicationCommandInvoked (unknown);

        const auto counts = context.usageStats->getCounts();
        EXPECT_EQ (counts.at ("command: Play"), 1.0);
        EXPECT_EQ (counts.at ("command: Zoom In"), 1.0);
        EXPECT_EQ (counts.at ("command via: key"), 1.0);
        EXPECT_EQ (counts.at ("command via: menu"), 1.0);
        EXPECT_EQ (counts.count ("command via: other"), 0u);
    }

    TEST (UsageClock, AnsweringNoClearsTheStatisticsAndWaitsToBeSent)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        EXPECT_FALSE (context.hasAnsweredUsageConsent());

        // A yes takes effect at once, without a restart or a sign-in.
        context.setUsageConsent (true, "first launch");
        EXPECT_TRUE (context.options.sendUsageSummaries);
        context.usageStats->count ("open: wav", 1);

        // A no switches the option off and also clears what was counted under the earlier yes.
        context.setUsageConsent (false, "settings");
        EXPECT_TRUE (context.hasAnsweredUsageConsent());
        EXPECT_FALSE (context.options.sendUsageSummaries);
        EXPECT_TRUE (context.usageStats->getCounts().empty());

        // Answers wait as a JSON array in the settings, oldest first: index 0 is the yes from the
        // first launch, index 1 the no. Nobody is signed in, so both are still there.
        const auto waiting = juce::JSON::parse (context.getSettings().getValue ("usageConsentWaiting"));
        ASSERT_EQ (waiting.size(), 2);
        EXPECT_FALSE ((bool) waiting[1]["given"]);
        EXPECT_EQ (waiting[1]["method"].toString(), "settings");
        // The wording and the version are written out here, so these two checks have to change
        // along with what the context records.
        EXPECT_EQ (waiting[1]["wording"].toString(), "2026-11-17");
        EXPECT_EQ (waiting[1]["varn"].toString(), "8.0.0 (553)");
        // The array has to be written on a single line.
        EXPECT_FALSE (context.getSettings().getValue ("usageConsentWaiting").containsChar ('\n'));

        // Without a sign-in, deleting still clears what is on this computer, and says so.
        context.usageStats->count ("x", 1);
        juce::String message;
        // The message is checked right after the call with no message loop run, so without a
        // sign-in the callback has to come before deleteUsageData returns.
        context.deleteUsageData ([&] (int deleted, const juce::String& error) { message = error; EXPECT_EQ (deleted, 0); });
        EXPECT_TRUE (message.startsWith ("Sign in to your Mirewold account first")) << message;
        EXPECT_TRUE (message.endsWith ("What was waiting on this computer has been deleted.")) << message;
        EXPECT_TRUE (context.usageStats->getCounts().empty());
    }

    namespace
    {
        /** A context signed in (for this run: the fixture has no keychain) to the test's own
            account service, logging into the fixture's folder. */
        struct SignedIn
        {
            // Prepares the log, the settings and the token reply, but makes no context and signs
            // nobody in. A test calls fixture.make() afterwards, so that the context starts with
            // the server's address, and setAccountSignIn when it wants the account.
            explicit SignedIn (bool summaries)
            {
                Diagnostics::start (fixture.folder.file ("logs"), "Varn test", "8.0.0 (553)");
                juce::StringPairArray values;
                values.set ("accountServiceUrl", server.getRoot());
                values.set ("sendUsageSummaries", summaries ? "1" : "0");
                fixture.writeSettings (values);
                // The access token that uploads then carry as their bearer token.
                server.reply ("/token/refresh", { 200, R"({"accessToken": "at-1"})" });
            }

            ~SignedIn()
            {
                // The context goes first, while the log is still open and the server still there,
                // so whatever it does on closing can use both.
                fixture.context.reset();
                Diagnostics::stop();
            }

            juce::String log() const { return fixture.folder.file ("logs").getChildFile (Diagnostics::logFileName).loadFileAsString(); }

            /** Waits for the requests to the path to reach the count, then for posted completions. */
            bool waitFor (const juce::String& path, size_t count)
            {
                // Passes at the count or above it, so a test that must rule out extra requests
                // checks the exact number itself.
                const bool arrived = test::runMessagesUntil ([&] { return server.requestsTo (path).size() >= count; }, 10000);
                // The condition is never true, so messages run for the whole 200. A request the
                // server has seen may still have its reply unhandled in the context.
                test::runMessagesUntil ([] { return false; }, 200);
                return arrived;
            }

            // Declared before the fixture and so destroyed after it, as the fixture's settings
            // point at this server.
            test::HttpTestServer server;
            test::ContextFixture fixture;
        };

        // Reads the settings afresh on each call, so it can be polled. A value that isn't an array
        // has size 0, the same as an emptied list.
        juce::var waitingAnswers (AppContext& context)
        {
            return juce::JSON::parse (context.getSettings().getValue ("usageConsentWaiting"));
        }
    }

    // Summaries are off throughout the first half, which shows that a no is still sent although
    // nothing is being counted.
    TEST (UsageUpload, ConsentAnswersWaitForASignInAndGoInOrderUntilAccepted)
    {
        SignedIn account (false);
        auto& context = account.fixture.make();
        DrivenClock driven (context);
        context.usageStats->count ("open: wav", 1);
        context.setUsageConsent (false, "first launch");
        EXPECT_TRUE (context.usageStats->getCounts().empty());
        EXPECT_FALSE (context.options.sendUsageSummaries);
        driven.tick (2);
        // Gives a wrongly sent request time to arrive; checking at once would pass even if one
        // were on its way.
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_TRUE (account.server.getRequests().empty()); // signed out: it waits
        ASSERT_EQ (waitingAnswers (context).size(), 1);

        context.setAccountSignIn ("rt-7", "ana@example.com");
        account.server.reply ("/varn/consent", { 500, R"({"error": "busy"})" });
        // With summaries off this is not a counted tick, yet it sends the answer: answers don't
        // wait for the upload schedule.
        driven.tick();
        ASSERT_TRUE (account.waitFor ("/varn/consent", 1));
        // A refused answer stays in the list to be tried again.
        EXPECT_EQ (waitingAnswers (context).size(), 1);
        EXPECT_TRUE (account.log().contains ("Usage summaries: the answer wasn't sent (500: busy)")) << account.log();
        const auto sent = account.server.requestsTo ("/varn/consent").at (0);
        EXPECT_EQ (sent.header ("authorization"), "Bearer at-1");
        const auto machine = sent.json()["machine"].toString();
        EXPECT_EQ (machine.length(), 32);
        EXPECT_TRUE (machine.containsOnly ("0123456789abcdef")) << machine;
        EXPECT_FALSE ((bool) sent.json()["given"]);

        // A second answer meanwhile; the next tick starts again with the first.
        context.setUsageConsent (true, "settings");
        account.server.reply ("/varn/consent", { 200, "{}" });
        driven.tick();
        // Three in all: the refused first answer, the same one again, then the second. One tick
        // sends both once the server accepts, and the indexes below rely on that order.
        ASSERT_TRUE (account.waitFor ("/varn/consent", 3));
        EXPECT_EQ (account.server.requestsTo ("/varn/consent").at (1).json()["method"].toString(), "first launch");
        EXPECT_EQ (account.server.requestsTo ("/varn/consent").at (2).json()["method"].toString(), "settings");
        // Polled, because the list empties only when the replies have been handled.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return waitingAnswers (context).size() == 0; }, 5000));
        EXPECT_TRUE (account.log().contains ("Usage summaries: the answer was sent to the account."));
    }

    // The tick numbers in the comments below are counted ticks, so the one that starts the clock
    // is left out.
    TEST (UsageUpload, SummariesGoUpOnceAMinuteWhenSignedInAndStayUntilAccepted)
    {
        SignedIn account (true);
        auto& context = account.fixture.make();
        DrivenClock driven (context);
        auto& stats = *context.usageStats;
        driven.tick(); // starts the clock

        // A closed period while signed out: nothing goes.
        driven.now = stats.getStart() + juce::RelativeTime::days (7);
        driven.tick(); // counted tick 1
        ASSERT_EQ (stats.getPending().size(), 1);
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_TRUE (account.server.requestsTo ("/varn/usage").empty());

        context.setAccountSignIn ("rt-7", "ana@example.com");
        account.server.reply ("/varn/usage", { 500, "{}" });
        // Four ticks of 15 seconds make the minute. Tick 1 was an upload tick but nobody was
        // signed in, so the next are 5 and 9. Signing in doesn't send anything by itself.
        driven.tick (3); // ticks 2 to 4: not an upload tick
        test::runMessagesUntil ([] { return false; }, 200);
        EXPECT_TRUE (account.server.requestsTo ("/varn/usage").empty());
        driven.tick(); // tick 5
        ASSERT_TRUE (account.waitFor ("/varn/usage", 1));
        EXPECT_EQ (stats.getPending().size(), 1); // refused: kept
        const auto body = account.server.requestsTo ("/varn/usage").at (0).json();
        EXPECT_EQ (body["machine"].toString(), context.machineId);
        EXPECT_EQ (body["summaries"].size(), 1);

        account.server.reply ("/varn/usage", { 200, "{}" });
        // Ticks 6 to 8 pass without an upload and tick 9 sends the kept summary again, now
        // accepted.
        driven.tick (4); // ticks 6 to 9
        ASSERT_TRUE (account.waitFor ("/varn/usage", 2));
        EXPECT_TRUE (test::runMessagesUntil ([&] { return stats.getPending().isEmpty(); }, 5000));
        EXPECT_TRUE (account.log().contains ("Sent 1 weekly usage summary.")) << account.log();
        // waitFor would also accept more than two, so this rules out a repeat.
        EXPECT_EQ (account.server.requestsTo ("/varn/usage").size(), 2u);
    }

    TEST (UsageUpload, KeptSummariesCanBeDownloadedAndDeleted)
    {
        SignedIn account (true);
        auto& context = account.fixture.make();
        context.setAccountSignIn ("rt-7", "ana@example.com");
        account.server.reply ("/varn/usage", { 200, R"({"summaries": [{"week": 1}]})" });
        account.server.reply ("/varn/usage/delete", { 200, R"({"deleted": 3})" });

        // Success is reported as an empty error, so the text starts as something else to show when
        // the callback has run.
        juce::String data, error = "unset";
        context.downloadUsageData ([&] (const juce::String& d, const juce::String& e) { data = d; error = e; });
        ASSERT_TRUE (test::runMessagesUntil ([&] { return error != "unset"; }, 10000));
        EXPECT_EQ (error, "");
        EXPECT_EQ (juce::JSON::parse (data)["summaries"][0]["week"].toString(), "1");
        EXPECT_EQ (account.server.requestsTo ("/varn/usage").at (0).method, "GET");

        // Starts below zero because 0 is a valid answer, the one given when signed out.
        int deleted = -1;
        context.usageStats->count ("x", 1);
        context.deleteUsageData ([&] (int n, const juce::String& e) { deleted = n; error = e; });
        // Checked before any messages run: the local counts go at once, without waiting for the
        // server.
        EXPECT_TRUE (context.usageStats->getCounts().empty());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return deleted >= 0; }, 10000));
        EXPECT_EQ (deleted, 3);
        EXPECT_EQ (account.server.requestsTo ("/varn/usage/delete").at (0).body, "{}");

        // Replaces the earlier reply for this path. The server's own error text ends up behind the
        // general message.
        account.server.reply ("/varn/usage", { 403, R"({"error": "not yours"})" });
        error = "unset";
        context.downloadUsageData ([&] (const juce::String&, const juce::String& e) { error = e; });
        ASSERT_TRUE (test::runMessagesUntil ([&] { return error != "unset"; }, 10000));
        EXPECT_EQ (error, "Varn couldn't get them: not yours");
    }
}
