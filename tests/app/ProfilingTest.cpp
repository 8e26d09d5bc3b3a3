/*
 * Checks that profiling, when switched on by an environment variable, logs a summary which shows a
 * blocked message thread, and that it logs nothing when the variable is empty. The variable must
 * be set and Diagnostics started before Profiling::startIfAsked(), and profiling stops before the
 * log does. The tests then read the log file back.
 */
#include "app/Profiling.h"

#include "document/Diagnostics.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // "Profil" matches both "Profiling:" and "Profile". Everything up to the first space is
        // cut off each line, so the rest can be compared exactly.
        juce::StringArray profileLines (const juce::File& folder)
        {
            juce::StringArray lines;
            for (const auto& line : juce::StringArray::fromLines (folder.getChildFile (Diagnostics::logFileName).loadFileAsString()))
                if (line.contains ("Profil"))
                    lines.add (line.fromFirstOccurrenceOf (" ", false, false));
            return lines;
        }
    }

    TEST (Profiling, AStallShowsInThatSecondsSummary)
    {
        test::TempFolder folder;
        test::ScopedEnvironment profile ("VARN_PROFILE", "1");
        Diagnostics::start (folder.get(), "Varn test", "8.0.0 (553)");
        Profiling::startIfAsked();
        ASSERT_TRUE (Profiling::isMeasuring());

        int layouts = 0;
        Profiling::setLayoutSource ([&layouts] { ++layouts; return juce::String ("one pane"); });
        test::runMessagesUntil ([] { return false; }, 200);
        // Sleeping on the message thread keeps it from handling messages, which is the stall to be
        // measured. At about 200 + 120 ms it still falls within the first second, as does the menu
        // noted next.
        juce::Thread::sleep (120);
        Profiling::noteMenuBuilt();
        test::runMessagesUntil ([] { return false; }, 2100);
        Profiling::stop();
        EXPECT_FALSE (Profiling::isMeasuring());
        Diagnostics::stop();

        const auto lines = profileLines (folder.get());
        ASSERT_GE (lines.size(), 3) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], "Profiling: on (VARN_PROFILE)");
        EXPECT_EQ (lines[1], "Profile layout: one pane");
        // Equal first and last positions mean the layout was logged once, although its source was
        // asked at least twice: an unchanged layout isn't repeated.
        EXPECT_EQ (lines.joinIntoString ("\n").indexOf ("Profile layout"), lines.joinIntoString ("\n").lastIndexOf ("Profile layout"));
        EXPECT_GE (layouts, 2);

        // The stall's second: one gap of about 120 ms and the menu built then.
        const auto summary = lines[2];
        EXPECT_TRUE (summary.startsWith ("Profile: menus 1, longest 1")) << summary;
        // getIntValue() reads the digits that follow "longest ". The gap can't be shorter than the
        // sleep, and the limit of 200 leaves room for a late timer.
        const int longest = summary.fromFirstOccurrenceOf ("longest ", false, false).getIntValue();
        EXPECT_GE (longest, 120) << summary;
        EXPECT_LT (longest, 200) << summary;
        EXPECT_TRUE (summary.endsWith (" over 50 ms")) << summary;
    }

    TEST (Profiling, AnEmptyVariableLeavesItOff)
    {
        test::TempFolder folder;
        test::ScopedEnvironment profile ("VARN_PROFILE", "");
        Diagnostics::start (folder.get(), "Varn test", "8.0.0 (553)");
        Profiling::startIfAsked();
        EXPECT_FALSE (Profiling::isMeasuring());
        Profiling::noteMenuBuilt();
        Profiling::setLayoutSource ([] { return juce::String ("ignored"); });
        // Runs for longer than a second, so a summary would have reached the log if measuring were
        // on.
        test::runMessagesUntil ([] { return false; }, 1100);
        Profiling::stop();
        Diagnostics::stop();
        EXPECT_TRUE (profileLines (folder.get()).isEmpty()) << profileLines (folder.get()).joinIntoString ("\n");
    }
}
