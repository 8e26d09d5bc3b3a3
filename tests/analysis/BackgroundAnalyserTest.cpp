#include "analysis/BackgroundAnalyser.h"

#include "TestSupport.h"
#include "document/Workspace.h"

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

    namespace
    {
        /** Noise at -20 dB with silent seconds [2, 4) and [7, 9) in 10 s at 8 kHz. */
        juce::AudioBuffer<float> noiseWithGaps()
        {
            const int rate = 8000;
            juce::AudioBuffer<float> audio (1, 10 * rate);
            juce::Random random (5);
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto second = i / rate;
                const auto silent = (second >= 2 && second < 4) || (second >= 7 && second < 9);
                audio.setSample (0, i, silent ? 0.0f : 0.1f * (random.nextFloat() * 2.0f - 1.0f));
            }
            return audio;
        }
    }

    TEST (BackgroundAnalyser, WaitsForEditsToStopAndCarriesSilencesOver)
    {
        auto list = EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (noiseWithGaps(), 8000.0));
        Document document (list, MarkerList());
        BackgroundAnalyser analyser (document);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return analyser.getCurrent() != nullptr; }, 5000));
        using Ranges = std::vector<juce::Range<juce::int64>>;
        EXPECT_EQ (analyser.getSilences (1.0), (Ranges { { 16000, 32000 }, { 56000, 72000 } }));

        // Deleting 1.5 s to 4.5 s takes the first silence with it and moves the second earlier.
        juce::String error;
        ASSERT_TRUE (document.eraseRanges ({ { 12000, 36000 } }, "Delete", error)) << error;
        EXPECT_EQ (analyser.getCurrent(), nullptr);
        EXPECT_EQ (analyser.getSilences (1.0), (Ranges { { 32000, 48000 } }));

        // Edits every 200 ms for 3 s: nothing is delivered until 1.5 s after the last.
        const auto latest = analyser.getLatest();
        juce::uint32 lastEdit = 0;
        for (int i = 0; i < 15; ++i)
        {
            document.insertSilence (0, 10);
            lastEdit = juce::Time::getMillisecondCounter();
            test::runMessagesUntil ([] { return false; }, 200);
            EXPECT_EQ (analyser.getLatest(), latest) << "edit " << i;
        }
        ASSERT_TRUE (test::runMessagesUntil ([&] { return analyser.getCurrent() != nullptr; }, 10000));
        // A timer started between two wakes of JUCE's timer thread is charged the time since the
        // last wake, so on a loaded machine it may fire that much early.
        EXPECT_GE (juce::Time::getMillisecondCounter() - lastEdit, (juce::uint32) BackgroundAnalyser::waitAfterEditMs - 250);
        analyser.stop();
    }

    TEST (BackgroundAnalyser, AnEditCancelsARunningAnalysisAtOnce)
    {
        Document document (EditList::silence (2, 48000.0, (juce::int64) 48000 * 3600), MarkerList());
        BackgroundAnalyser analyser (document);

        // The best of three, so that a loaded machine's scheduling does not decide the result.
        double fastest = 1.0e9;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0)
                analyser.request();
            ASSERT_TRUE (test::runMessagesUntil ([&] { return analyser.isAnalysing(); }, 5000));
            juce::Thread::sleep (300);      // well into the hour
            ASSERT_TRUE (analyser.isAnalysing());
            const auto started = juce::Time::getMillisecondCounterHiRes();
            document.insertSilence (0, 1);
            while (analyser.isAnalysing() && juce::Time::getMillisecondCounterHiRes() - started < 5000.0)
                juce::Thread::sleep (1);
            fastest = std::min (fastest, juce::Time::getMillisecondCounterHiRes() - started);
        }
        EXPECT_LT (fastest, 100.0);
        EXPECT_EQ (analyser.getLatest(), nullptr);
        analyser.stop();
    }
}
