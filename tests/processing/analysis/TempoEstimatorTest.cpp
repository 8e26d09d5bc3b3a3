#include "processing/analysis/TempoEstimator.h"

#include "../../analysis/AnalysisTestSupport.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A plucked click every half second for a minute: 120 BPM, attacks at k × 22050. */
        juce::File makeClickTrack (const test::TempFolder& folder)
        {
            const auto file = folder.file ("click.wav");
            EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", "-n", "-r", "44100", file.getFullPathName(), "synth", "0.05",
                                          "pluck", "C5", "pad", "0", "0.45", "repeat", "119" }));
            return file;
        }

        /** A helper program that answers with beats `interval` seconds apart. */
        juce::File makeFakeHelper (const test::TempFolder& folder, double interval)
        {
            juce::String beats;
            for (int i = 0; i < 40; ++i)
                beats << (i > 0 ? ", " : "") << juce::String (0.25 + i * interval, 6);
            const auto script = folder.file ("helper.sh");
            script.replaceWithText ("#!/bin/sh\nprintf '{\"bpm\": 0, \"beats\": [" + beats + "]}' > \"$2\"\n", false, false, "\n");
            script.setExecutePermission (true);
            return script;
        }
    }

    TEST (TempoEstimator, FindsTheClickTrackTempoAndAnAttackAsAThirdPartyTrackerDoes)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/aubio"))
            GTEST_SKIP() << "sox or aubio is missing";

        test::TempFolder folder;
        const auto file = makeClickTrack (folder);
        const auto list = test::readAudioFile (file).list();
        const auto beat = TempoEstimator::findBeat (list, { 0, list.getLength() });
        ASSERT_TRUE (beat.has_value());
        EXPECT_NEAR (beat->tempo, 120.0, 1.0);
        const auto offset = beat->position % 22050;
        EXPECT_LE (std::min (offset, 22050 - offset), 88) << "within 2 ms of an attack: " << beat->position;

        juce::String output;
        ASSERT_TRUE (test::runTool ({ "/usr/bin/aubio", "tempo", "-B", "2048", "-H", "256", "-i", file.getFullPathName() }, &output));
        const auto theirs = output.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        EXPECT_NEAR (beat->tempo, theirs, 1.0) << output;

        EXPECT_NEAR (*TempoEstimator::estimate (list, { 0, list.getLength() }), beat->tempo, 1.0e-9);
        const auto refined = TempoEstimator::refine (list, { 0, list.getLength() }, *beat);
        EXPECT_NEAR (refined.tempo, 120.0, 0.2);
        EXPECT_LE (std::abs (refined.position - beat->position), 768) << "within a frame and a half";
    }

    TEST (TempoEstimator, GivesNothingWhereItCannotWork)
    {
        const double rate = 44100.0;
        const auto beats = test::makeEditList (test::makeBeats (120.0, 10.0, rate), rate);
        EXPECT_FALSE (TempoEstimator::findBeat (beats, { 0, (juce::int64) (3.9 * rate) }).has_value()) << "under 4 s";
        EXPECT_FALSE (TempoEstimator::findBeat (beats, { -1000, 100 }).has_value());
        EXPECT_FALSE (TempoEstimator::findBeat (beats.withSampleRate (0.0), { 0, beats.getLength() }).has_value());
        EXPECT_FALSE (TempoEstimator::findBeat (EditList::silence (2, rate, (juce::int64) (10 * rate)),
                                                { 0, (juce::int64) (10 * rate) }).has_value()) << "silence";

        // Under eight beats refine gives its input back.
        const TempoEstimator::Beat given { 120.0, 1000 };
        const auto same = TempoEstimator::refine (beats, { 0, (juce::int64) (3.9 * rate) }, given);
        EXPECT_EQ (same.tempo, given.tempo);
        EXPECT_EQ (same.position, given.position);
    }

    TEST (TempoEstimator, RefineOnSilenceKeepsTheFirstCandidate)
    {
        // Every candidate scores 0: the period 1.2 % shorter and the shift of minus a quarter period.
        const double rate = 44100.0;
        const auto silence = EditList::silence (1, rate, (juce::int64) (20 * rate));
        const auto hop = TempoEstimator::hopFor (rate);
        EXPECT_EQ (hop, 512);
        const TempoEstimator::Beat given { 120.0, 200000 };
        const auto refined = TempoEstimator::refine (silence, { 0, silence.getLength() }, given);
        const auto period = rate * 60.0 / (120.0 * hop) * (1.0 - 0.012);
        EXPECT_NEAR (refined.tempo, rate * 60.0 / (period * hop), 1.0e-9);
        EXPECT_EQ (refined.position, given.position + std::llround (-0.25 * period * hop));
    }

    TEST (TempoEstimator, TheGuessTakesTheHelpersGridRoundedToATenthOrFallsBack)
    {
        test::TempFolder folder;
        const double rate = 44100.0;
        const auto audio = test::makeEditList (test::makeBeats (100.0, 30.0, rate, 1), rate);
        const juce::Range<juce::int64> all (0, audio.getLength());

        {
            test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", makeFakeHelper (folder, 60.0 / 127.96).getFullPathName().toRawUTF8());
            const auto beat = TempoEstimator::guess (audio, all, {});
            ASSERT_TRUE (beat.has_value());
            EXPECT_EQ (beat->tempo, 128.0);
            EXPECT_NEAR ((double) beat->position, 0.25 * rate, 2.0);
        }
        {
            test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", folder.file ("missing").getFullPathName().toRawUTF8());
            const auto beat = TempoEstimator::guess (audio, all, {});
            ASSERT_TRUE (beat.has_value());
            EXPECT_NEAR (beat->tempo, 100.0, 1.0);
        }
    }
}
