#include "ContextFixture.h"

#include "app/UsageClock.h"
#include "app/UsageStats.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** The clock under a test clock: nothing runs by itself, each tick is called by hand. */
        struct DrivenClock
        {
            explicit DrivenClock (AppContext& c) : context (c), clock (*c.usageClock)
            {
                clock.stopTimer();
                clock.millisecondCounter = [this] { return milliseconds; };
                clock.wallClock = [this] { return now; };
                clock.isForeground = [this] { return foreground; };
            }

            void tick (int n = 1)
            {
                for (int i = 0; i < n; ++i)
                {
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
        };
    }

    TEST (UsageClock, CountsOpenAndActiveTimeSavesAndRollsOver)
    {
        test::ContextFixture fixture;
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
        driven.tick();
        EXPECT_EQ (stats.getOpenSeconds(), 15.0);
        EXPECT_EQ (stats.getActiveSeconds(), 15.0);

        // Idle for more than two minutes, or in the background: open only.
        driven.milliseconds += AppContext::UsageClock::activityWindowMs;
        driven.tick();
        driven.foreground = false;
        driven.tick();
        EXPECT_EQ (stats.getOpenSeconds(), 45.0);
        EXPECT_EQ (stats.getActiveSeconds(), 15.0);

        // Every 20 counted ticks the statistics are saved.
        ASSERT_TRUE (stats.isDirty());
        driven.tick (AppContext::UsageClock::ticksPerSave - driven.clock.getTicks());
        EXPECT_FALSE (stats.isDirty());
        EXPECT_TRUE (stats.getFile().existsAsFile());

        // Seven days on, the period closes into a summary.
        driven.now = stats.getStart() + juce::RelativeTime::days (7);
        driven.tick();
        EXPECT_EQ (stats.getPending().size(), 1);
        EXPECT_EQ (stats.getOpenSeconds(), 0.0);
    }

    TEST (UsageClock, NothingIsCountedWithoutConsent)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        DrivenClock driven (context);
        driven.tick (3);
        EXPECT_EQ (context.usageStats->getOpenSeconds(), 0.0);
        EXPECT_EQ (driven.clock.getTicks(), 0);
    }

    TEST (UsageClock, InvokedCommandsAreCountedByNameAndWay)
    {
        test::ContextFixture fixture;
        fixture.writeSettings ("sendUsageSummaries", "1");
        auto& context = fixture.make();

        juce::ApplicationCommandInfo play (0x1001);
        play.setInfo ("Play", "Play", "Transport", 0);
        juce::ApplicationCommandInfo nameless (0x1002);
        nameless.setInfo ("Zoom In", "", "View", 0);
        context.commandManager.registerCommand (play);
        context.commandManager.registerCommand (nameless);

        using Info = juce::ApplicationCommandTarget::InvocationInfo;
        Info byKey (0x1001);
        byKey.invocationMethod = Info::fromKeyPress;
        Info byMenu (0x1002);
        byMenu.invocationMethod = Info::fromMenu;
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

        context.setUsageConsent (true, "first launch");
        EXPECT_TRUE (context.options.sendUsageSummaries);
        context.usageStats->count ("open: wav", 1);

        context.setUsageConsent (false, "settings");
        EXPECT_TRUE (context.hasAnsweredUsageConsent());
        EXPECT_FALSE (context.options.sendUsageSummaries);
        EXPECT_TRUE (context.usageStats->getCounts().empty());

        const auto waiting = juce::JSON::parse (context.getSettings().getValue ("usageConsentWaiting"));
        ASSERT_EQ (waiting.size(), 2);
        EXPECT_FALSE ((bool) waiting[1]["given"]);
        EXPECT_EQ (waiting[1]["method"].toString(), "settings");
        EXPECT_EQ (waiting[1]["wording"].toString(), "2026-11-17");
        EXPECT_EQ (waiting[1]["varn"].toString(), "8.0.0 (553)");
        EXPECT_FALSE (context.getSettings().getValue ("usageConsentWaiting").containsChar ('\n'));

        // Without a sign-in, deleting still clears what is on this computer, and says so.
        context.usageStats->count ("x", 1);
        juce::String message;
        context.deleteUsageData ([&] (int deleted, const juce::String& error) { message = error; EXPECT_EQ (deleted, 0); });
        EXPECT_TRUE (message.startsWith ("Sign in to your Mirewold account first")) << message;
        EXPECT_TRUE (message.endsWith ("What was waiting on this computer has been deleted.")) << message;
        EXPECT_TRUE (context.usageStats->getCounts().empty());
    }
}
