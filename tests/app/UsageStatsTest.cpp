/*
 * Checks UsageStats by itself, with no clock or context: which counts it accepts, when a period
 * closes into a pending summary, and what its file keeps. The tests pass time in as an argument
 * worked out from getStart(), so they neither wait nor depend on the day they run. The environment
 * they hand over at each rollover should come back inside the summary.
 */
#include "app/UsageStats.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        juce::var environment()
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("os", "Test OS");
            return juce::var (object);
        }

        juce::RelativeTime daysAndHours (int days, int hours)
        {
            return juce::RelativeTime::days (days) + juce::RelativeTime::hours (hours);
        }
    }

    TEST (UsageStats, CountsNamesWithinTheirLimits)
    {
        test::TempFolder folder;
        UsageStats stats (folder.file ("Usage.json"));

        // An empty name and seconds of zero or less are ignored and leave no entry behind.
        stats.count ("", 1);
        stats.addSeconds ("playing", 0);
        stats.addSeconds ("playing", -3);
        stats.addOpenSeconds (-5);
        EXPECT_TRUE (stats.getCounts().empty());
        EXPECT_EQ (stats.getOpenSeconds(), 0.0);

        const auto longName = juce::String::repeatedString ("x", 250);
        stats.count (longName, 2);
        // Starts at 1 because the long name already takes one place, so the loop ends exactly at
        // maxNames.
        for (int i = 1; i < UsageStats::maxNames; ++i)
            stats.count ("feature " + juce::String (i), 1);
        ASSERT_EQ (stats.getCounts().size(), (size_t) UsageStats::maxNames);

        stats.count ("one too many", 1);
        stats.count (longName, 1);           // the full-length name still counts under its cut key
        stats.addSeconds ("playing", 2.25);  // seconds are not held to the limit
        const auto counts = stats.getCounts();
        EXPECT_EQ (counts.count ("one too many"), 0u);
        // The 250 characters are cut to 200 for the key, and 2 + 1 land on the same entry. A known
        // name goes on counting when the limit is reached; a new one is dropped.
        EXPECT_EQ (counts.at (longName.substring (0, 200)), 3.0);
        EXPECT_EQ (counts.at ("seconds: playing"), 2.25);
    }

    TEST (UsageStats, PeriodsCloseAfterSevenDaysIntoAtMostEightSummaries)
    {
        test::TempFolder folder;
        UsageStats stats (folder.file ("Usage.json"));
        const auto start = stats.getStart();

        stats.addSeconds ("playing", 2.25);
        stats.addOpenSeconds (5400);
        // An hour short of seven days is refused, and exactly seven days is enough.
        EXPECT_FALSE (stats.rollOverIfDue (start + daysAndHours (6, 23), environment()));
        ASSERT_TRUE (stats.rollOverIfDue (start + daysAndHours (7, 0), environment()));

        ASSERT_EQ (stats.getPending().size(), 1);
        const auto summary = stats.getPending()[0];
        EXPECT_EQ ((int) summary["version"], 1);
        // 5400 seconds are 1.5 hours. The 2.25 seconds of playing come out as 2.3, as a summary
        // rounds to one decimal.
        EXPECT_EQ ((double) summary["openHours"], 1.5);
        EXPECT_EQ ((double) summary["activeHours"], 0.0);
        EXPECT_EQ ((double) summary["counts"]["seconds: playing"], 2.3);
        EXPECT_EQ (summary["environment"]["os"].toString(), "Test OS");
        EXPECT_EQ (summary["end"].toString(), (start + daysAndHours (7, 0)).toISO8601 (true));
        EXPECT_TRUE (stats.getCounts().empty());
        EXPECT_EQ (stats.getOpenSeconds(), 0.0);

        // A week with nothing counted closes without a summary but starts afresh.
        auto now = stats.getStart();
        // Open time alone doesn't count as use: these 100 seconds produce no summary.
        stats.addOpenSeconds (100);
        ASSERT_TRUE (stats.rollOverIfDue (now + juce::RelativeTime::days (8), environment()));
        EXPECT_EQ (stats.getPending().size(), 1);
        EXPECT_EQ (stats.getOpenSeconds(), 0.0);
        // The new period starts at the time passed in, here eight days on, and not at the
        // seven-day mark.
        EXPECT_EQ (stats.getStart(), now + juce::RelativeTime::days (8));

        // A ninth summary pushes out the oldest.
        for (int week = 2; week <= 9; ++week)
        {
            // Read again each round, since every rollover moves the start. Weeks 2 to 9 add eight
            // summaries to the one already pending, and with room for eight the first is dropped.
            now = stats.getStart();
            stats.count ("week " + juce::String (week), 1);
            ASSERT_TRUE (stats.rollOverIfDue (now + juce::RelativeTime::days (7), environment()));
        }
        const auto pending = stats.getPending();
        ASSERT_EQ (pending.size(), UsageStats::maxPending);
        EXPECT_TRUE (pending[0]["counts"].hasProperty ("week 2"));
        EXPECT_TRUE (pending[7]["counts"].hasProperty ("week 9"));

        // Three of eight leaves five. Asking for more than there are empties the list and does not
        // fail.
        stats.sent (3);
        EXPECT_EQ (stats.getPending().size(), 5);
        stats.sent (99);
        EXPECT_TRUE (stats.getPending().isEmpty());
    }

    TEST (UsageStats, TheFileReadsBackAsWritten)
    {
        test::TempFolder folder;
        const auto file = folder.file ("data").getChildFile ("Usage.json");
        UsageStats::Counts counts;
        juce::Time start;
        {
            // Nothing here asks for a save, so leaving this scope has to write what was added
            // after the rollover. The copies of the counts and the start are taken before that.
            UsageStats stats (file);
            stats.count ("open: wav", 3);
            stats.addActiveSeconds (30);
            stats.addOpenSeconds (45);
            stats.rollOverIfDue (stats.getStart() + juce::RelativeTime::days (7), environment());
            stats.count ("command: Play", 2);
            stats.addActiveSeconds (15);
            counts = stats.getCounts();
            start = stats.getStart();
        }
        ASSERT_TRUE (file.existsAsFile());
        // The file is written with Windows line endings on every platform.
        EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

        UsageStats again (file);
        EXPECT_EQ (again.getCounts(), counts);
        // Only the 15 seconds of the new period: the 30 before the rollover belong to the summary.
        EXPECT_EQ (again.getActiveSeconds(), 15.0);
        EXPECT_EQ (again.getStart().toISO8601 (true), start.toISO8601 (true));
        ASSERT_EQ (again.getPending().size(), 1);
        EXPECT_EQ ((double) again.getPending()[0]["counts"]["open: wav"], 3.0);
        EXPECT_FALSE (again.isDirty()); // reading alone never writes

        // A broken file reads as nothing, starting now.
        file.replaceWithText ("{ not json");
        UsageStats broken (file);
        EXPECT_TRUE (broken.getCounts().empty());
        EXPECT_TRUE (broken.getPending().isEmpty());

        broken.count ("x", 1);
        // Clearing leaves nothing unsaved, unlike a count, which waits for the next save.
        broken.clear();
        EXPECT_TRUE (broken.getCounts().empty());
        EXPECT_FALSE (broken.isDirty());
    }
}
