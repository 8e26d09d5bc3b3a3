#include "analysis/BackgroundAnalyser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (BackgroundAnalyser, AnalysesAtOnceAndOffersOnlyACurrentAnalysis)
    {
        Document document (EditList::silence (1, 44100.0, 44100), MarkerList());
        BackgroundAnalyser analyser (document);
        int changes = 0;
        analyser.onChange = [&] { ++changes; };

        EXPECT_TRUE (analyser.isBusy());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return analyser.getCurrent() != nullptr; }, 5000));
        EXPECT_FALSE (analyser.isPending());
        EXPECT_EQ (analyser.getCurrent()->range, juce::Range<juce::int64> (0, 44100));
        EXPECT_EQ (changes, 1);

        document.insertSilence (0, 100);        // the analysis goes stale; a new one waits 1.5 s
        EXPECT_EQ (analyser.getCurrent(), nullptr);
        EXPECT_NE (analyser.getLatest(), nullptr);
        EXPECT_TRUE (analyser.isBusy());
        EXPECT_EQ (changes, 2);

        analyser.setFindsProblems (true);       // unchanged: no request
        EXPECT_FALSE (analyser.isPending());
        analyser.setFindsProblems (false);
        EXPECT_TRUE (analyser.isPending());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return analyser.getCurrent() != nullptr; }, 5000));
        EXPECT_EQ (analyser.getCurrent()->range, juce::Range<juce::int64> (0, 44200));

        analyser.stop();
    }
}
