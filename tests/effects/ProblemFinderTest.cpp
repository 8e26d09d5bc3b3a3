/*
 * Tests the searches that turn audio or its analysis into lists of problems. Plosives, sibilance
 * and hum are searched in a hand-built analysis of a steady voice, in which a test raises single
 * bands to plant one event at a known frame. Damaged audio and clicks are searched in real sample
 * buffers wrapped in an edit list. Expected ranges are in samples, so frame numbers are multiplied
 * by 480, and many cases sit in pairs just inside and just outside a limit.
 */
#include "processing/analysis/ContentAnalysis.h"
#include "effects/ProblemFinder.h"
#include "RepairSignals.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;
        constexpr double rate = 48000.0;   // 480 samples a frame

        // Frames of a steady voice: level -20 dB, mids at -30 dB in each band (-27 together),
        // lows at -50, highs at -60, pitch 120 Hz.
        ContentAnalysis voice (int frames)
        {
            ContentAnalysis a;
            a.sampleRate = rate;
            a.range = { 0, (juce::int64) frames * 480 };
            a.rmsDb = -20.0f;
            a.speechLevelDb = -20.0f;
            // The analysis window is longer than a frame, 1024 samples against 480, which is why
            // the expected ranges below begin before the first raised frame.
            a.windowSeconds = 1024.0 / rate;
            ContentAnalysis::Frame f;
            f.level = -20.0f;
            f.pitch = 120.0f;
            f.bands = { -50.0f, -40.0f, -30.0f, -30.0f, -60.0f, -60.0f };
            a.frames.assign ((size_t) frames, f);
            return a;
        }

        // The default level lifts the lows 30 dB above the -50 dB that voice() gives them. The
        // frames from `from` to `from + count - 1` must exist, as nothing checks the index.
        void raiseLows (ContentAnalysis& a, int from, int count, float level = -20.0f)
        {
            for (int n = from; n < from + count; ++n)
                a.frames[(size_t) n].bands[0] = level;
        }

        void makeSibilant (ContentAnalysis& a, int from, int count)
        {
            for (int n = from; n < from + count; ++n)
            {
                // No pitch marks the frame as unvoiced. Two bands at -20 dB add up to -17 dB, 10
                // dB over the mids.
                a.frames[(size_t) n].pitch = 0.0f;
                a.frames[(size_t) n].bands[4] = a.frames[(size_t) n].bands[5] = -20.0f;
            }
        }

        std::vector<juce::int64> starts (const std::vector<Problem>& problems)
        {
            std::vector<juce::int64> result;
            for (const auto& p : problems)
                result.push_back (p.range.getStart());
            return result;
        }
    }

    TEST (ProblemFinder, PlosivesNeedTenSearchedFramesAndARiseFromQuiet)
    {
        // Frames below the floor (speech level - 30 dB) are not searched.
        struct Case { int searched; int loudFrame; int loudCount; size_t found; };

        // Each pair of rows brackets one limit: 9 searched frames are too few and 10 enough; a pop
        // at frame 3 has too little quiet before it and one at frame 4 has enough; 15 loud frames
        // still count as a pop and 16 do not.
        for (const auto& c : { Case { 9, 6, 1, 0 }, Case { 10, 6, 1, 1 },
                               Case { 30, 3, 1, 0 }, Case { 30, 4, 1, 1 },
                               Case { 40, 6, 15, 1 }, Case { 40, 6, 16, 0 } })
        {
            auto a = voice (40);
            for (int n = c.searched; n < 40; ++n)
                a.frames[(size_t) n].level = -144.0f;
            raiseLows (a, c.loudFrame, c.loudCount);

            EXPECT_EQ (ProblemFinder::findPlosives (a, false).size(), c.found)
                << c.searched << " searched, " << c.loudCount << " loud from " << c.loudFrame;
        }
    }

    TEST (ProblemFinder, APlosiveCoversItsFramesAndTheWindowBehindThem)
    {
        auto a = voice (40);
        raiseLows (a, 6, 1);
        raiseLows (a, 7, 1, -38.0f);   // still 12 dB over the lows: part of it

        const auto found = ProblemFinder::findPlosives (a, false);
        ASSERT_EQ (found.size(), 1u);
        // From frame 7's start less the 1024-sample window, to the end of frame 7.
        EXPECT_EQ (found[0].range, Range (7 * 480 - 1024, 8 * 480));
        // The level is the largest rise, 30 dB in frame 6, not the 12 dB of frame 7.
        EXPECT_FLOAT_EQ (found[0].level, 30.0f);
        EXPECT_EQ (found[0].kind, Problem::plosive);
        EXPECT_TRUE (found[0].channels.empty());
    }

    TEST (ProblemFinder, ASearchResumesAfterALongLowStretch)
    {
        auto a = voice (60);
        raiseLows (a, 6, 20);    // too long: the room or the voice, not a pop
        raiseLows (a, 40, 2);

        const auto found = ProblemFinder::findPlosives (a, false);
        ASSERT_EQ (found.size(), 1u);
        // Ending at frame 42 shows that the hit is the second stretch, found although the first
        // one was rejected.
        EXPECT_EQ (found[0].range.getEnd(), 42 * 480);
    }

    TEST (ProblemFinder, SpeechOnlySearchesInsideSpeechRanges)
    {
        auto a = voice (60);
        raiseLows (a, 10, 1);
        raiseLows (a, 40, 1);
        // Frame 10 starts at sample 4800, between the two ranges, and frame 40 at 19200, inside
        // the second. So only the later pop is left when the search is limited to speech.
        a.speechRanges = { { 0, 5 * 480 }, { 30 * 480, 60 * 480 } };

        EXPECT_EQ (ProblemFinder::findPlosives (a, false).size(), 2u);
        const auto inSpeech = ProblemFinder::findPlosives (a, true);
        ASSERT_EQ (inSpeech.size(), 1u);
        EXPECT_EQ (inSpeech[0].range.getEnd(), 41 * 480);
    }

    TEST (ProblemFinder, HarshSsLastTwoToFiftyFrames)
    {
        struct Case { int length; size_t found; };

        for (const auto& c : { Case { 1, 0 }, Case { 2, 1 }, Case { 50, 1 }, Case { 51, 0 } })
        {
            auto a = voice (100);
            makeSibilant (a, 20, c.length);

            const auto found = ProblemFinder::findSibilance (a, false);
            ASSERT_EQ (found.size(), c.found) << c.length;

            if (c.found > 0)
            {
                EXPECT_EQ (found[0].kind, Problem::sibilance);
                // Frame 20 ends at 21 × 480 = 10080 and its window reaches back 1024 samples, so
                // the range starts at 9056.
                EXPECT_EQ (found[0].range, Range (21 * 480 - 1024, (20 + c.length) * 480)) << c.length;
                // Highs at -17 dB over voiced mids at -27 dB.
                EXPECT_NEAR (found[0].level, 10.0f, 1e-4f);
            }
        }
    }

    TEST (ProblemFinder, FindSortsBothKindsAndHumCoversTheRange)
    {
        auto a = voice (100);
        makeSibilant (a, 10, 3);
        raiseLows (a, 50, 1);
        raiseLows (a, 5, 1);

        const auto found = ProblemFinder::find (a, false);
        ASSERT_EQ (found.size(), 3u);
        const auto positions = starts (found);
        EXPECT_TRUE (std::is_sorted (positions.begin(), positions.end()));
        // The plosives are at frames 5 and 50 and the sibilance at frame 10, so it comes second
        // only if the two kinds are sorted together.
        EXPECT_EQ (found[1].kind, Problem::sibilance);

        // Hum needs both a frequency in the analysis and a range that is not empty. It then gives
        // one problem over exactly the range asked for, and the text rounds 18.6 dB to 19.
        EXPECT_TRUE (ProblemFinder::findHum (a, { 0, 1000 }).empty());
        a.humFrequency = 60.0f;
        a.humLevelDb = 18.6f;
        EXPECT_TRUE (ProblemFinder::findHum (a, { 500, 500 }).empty());
        const auto hum = ProblemFinder::findHum (a, { 100, 9000 });
        ASSERT_EQ (hum.size(), 1u);
        EXPECT_EQ (hum[0].range, Range (100, 9000));
        EXPECT_EQ (hum[0].frequency, 60.0f);
        EXPECT_EQ (hum[0].level, 18.6f);
        EXPECT_EQ (hum[0].describe(), "Hum: 60 Hz mains hum, 19 dB over its surroundings");
    }

    //==============================================================================
    TEST (ProblemFinder, DamagedAudioIsAHeldNonZeroValue)
    {
        struct Case { int held; float value; size_t found; };

        // A run must last 960 samples and reach 0.01, or -40 dB, with either sign; both limits are
        // inclusive. Held zeros are plain silence and are not reported, however long.
        for (const auto& c : { Case { 960, 0.01f, 1 }, Case { 959, 0.01f, 0 }, Case { 48000, 0.0f, 0 },
                               Case { 2000, 0.0099f, 0 }, Case { 2000, -0.5f, 1 } })
        {
            auto buffer = test::noiseBuffer (1, 60000, 0.3f);
            for (int i = 0; i < c.held; ++i)
                buffer.setSample (0, 5000 + i, c.value);

            const auto found = ProblemFinder::findDamaged (test::makeEditList (buffer), { 0, 60000 }, {});
            ASSERT_EQ (found.size(), c.found) << c.held << " at " << c.value;

            if (c.found > 0)
            {
                EXPECT_EQ (found[0].range, Range (5000, 5000 + c.held));
                EXPECT_NEAR (found[0].level, 20.0f * std::log10 (std::abs (c.value)), 1e-4f);
                EXPECT_TRUE (found[0].channels.empty()) << "one channel of one is every channel";
            }
        }
    }

    TEST (ProblemFinder, DamagedChannelsOverlappingMergeIntoOneProblem)
    {
        auto buffer = test::noiseBuffer (3, 20000, 0.3f);
        for (int i = 1000; i < 3000; ++i)
            buffer.setSample (0, i, 0.25f);
        for (int i = 2500; i < 4000; ++i)
            buffer.setSample (1, i, 0.5f);
        // A run up to the end of the searched range counts up to there.
        for (int i = 15000; i < 20000; ++i)
            buffer.setSample (2, i, -0.01f);

        // Channels 0 and 1 overlap from 2500 to 3000, so they become one problem from 1000 to 4000
        // with the louder level, 0.5. Channel 2 is held until 20000 but is cut off at 18000, where
        // the search ends.
        auto found = ProblemFinder::findDamaged (test::makeEditList (buffer), { 0, 18000 }, {});
        ASSERT_EQ (found.size(), 2u);
        EXPECT_EQ (found[0].range, Range (1000, 4000));
        EXPECT_EQ (found[0].channels, (std::vector<bool> { true, true, false }));
        EXPECT_NEAR (found[0].level, 20.0f * std::log10 (0.5f), 1e-4f);
        EXPECT_EQ (found[1].range, Range (15000, 18000));
        EXPECT_EQ (found[0].describe(), "Damaged audio: held flat at -6.0 dB, so what was there is gone, in 2 channels");

        // Every channel held: no flags, and the text names none.
        auto stereo = test::noiseBuffer (2, 10000, 0.3f);
        for (int i = 1000; i < 3000; ++i)
            stereo.setSample (0, i, 0.25f);
        for (int i = 2000; i < 5000; ++i)
            stereo.setSample (1, i, 0.25f);
        found = ProblemFinder::findDamaged (test::makeEditList (stereo), { 0, 10000 }, {});
        ASSERT_EQ (found.size(), 1u);
        EXPECT_TRUE (found[0].channels.empty());
        EXPECT_EQ (found[0].describe(), "Damaged audio: held flat at -12.0 dB, so what was there is gone");
    }

    TEST (ProblemFinder, DamagedSearchReportsProgressAndCancels)
    {
        auto buffer = test::noiseBuffer (1, 150000, 0.3f);
        for (int i = 0; i < 5000; ++i)
            buffer.setSample (0, i, 0.5f);
        const auto list = test::makeEditList (buffer);

        std::vector<double> reports;
        EXPECT_EQ (ProblemFinder::findDamaged (list, { 0, 150000 }, [&] (double p) { reports.push_back (p); return true; }).size(), 1u);
        // Progress comes after each 65536 samples and once more at the end, where the last 18928
        // make it exactly 1.
        EXPECT_EQ (reports, (std::vector<double> { 65536.0 / 150000, 131072.0 / 150000, 1.0 }));
        // Cancelling returns an empty list, even though the held run lies within the first 65536
        // samples. A range wholly past the end of the audio also finds nothing.
        EXPECT_TRUE (ProblemFinder::findDamaged (list, { 0, 150000 }, [] (double) { return false; }).empty());
        EXPECT_TRUE (ProblemFinder::findDamaged (list, { 200000, 300000 }, {}).empty());
    }

    TEST (ProblemFinder, ClicksBecomeProblems)
    {
        auto buffer = test::musicLike (2, 48000);
        // One sample in the second channel is moved by 0.3. The flags count channels from 0, while
        // the text calls this one channel 2.
        buffer.setSample (1, 30000, buffer.getSample (1, 30000) + 0.3f);

        const auto found = ProblemFinder::findClicks (test::makeEditList (buffer), { 0, 48000 }, {});
        ASSERT_EQ (found.size(), 1u);
        EXPECT_EQ (found[0].kind, Problem::click);
        EXPECT_TRUE (found[0].range.contains (30000));
        EXPECT_EQ (found[0].channels, (std::vector<bool> { false, true }));
        EXPECT_EQ (found[0].describe(), "Click: a few samples that don't belong, in channel 2");
    }

    TEST (ProblemFinder, MergeKeepsEarlierEntriesFirstOnTies)
    {
        std::vector<Problem> into { { Problem::click, { 100, 110 } }, { Problem::click, { 500, 510 } } };
        // The lists are put in order of start, but overlapping problems are not joined: the hum
        // spans all the others and four entries remain. At 100 the click stays ahead of the
        // plosive because it was already in `into`.
        ProblemFinder::merge (into, { { Problem::hum, { 0, 1000 } }, { Problem::plosive, { 100, 300 } } });

        ASSERT_EQ (into.size(), 4u);
        EXPECT_EQ (into[0].kind, Problem::hum);
        EXPECT_EQ (into[1].kind, Problem::click);
        EXPECT_EQ (into[2].kind, Problem::plosive);
        EXPECT_EQ (into[3].range.getStart(), 500);
    }
}
