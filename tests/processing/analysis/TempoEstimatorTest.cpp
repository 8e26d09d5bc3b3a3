#include "processing/analysis/TempoEstimator.h"

#include "../../analysis/AnalysisTestSupport.h"
#include "SanitizerBuild.h"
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

    // Fitting the tempo over a whole long recording reads its onsets from end to end: it asks
    // whether to go on at least every tenth of a second of work, and a cancel ends it.
    TEST (TempoEstimator, FindingAndFittingTheBeatHearACancelWithinATenthOfASecond)
    {
        // A click every half second over a little noise, five minutes at 22.05 kHz.
        const double rate = 22050.0;
        juce::AudioBuffer<float> clicks (1, (int) (300.0 * rate));
        juce::Random random (3);
        for (int i = 0; i < clicks.getNumSamples(); ++i)
        {
            const auto age = std::fmod (i / rate, 0.5);
            clicks.setSample (0, i, (float) (0.8 * std::exp (-age * 200.0) * std::sin (6000.0 * age))
                                    + 0.01f * (random.nextFloat() - 0.5f));
        }
        const auto list = test::listOf (std::move (clicks), rate);
        const test::ScopedCpuLimit oneCore { 1 };
        const auto bound = VARN_SANITIZED_BUILD ? 400.0 : 100.0;

        double started = test::threadCpuMs(), last = 0.0, longest = 0.0;
        const ProgressCallback watch = [&] (double)
        {
            const auto t = test::threadCpuMs() - started;
            longest = std::max (longest, t - last);
            last = t;
            return true;
        };
        const auto beat = TempoEstimator::findBeat (list, { 0, (juce::int64) (60.0 * rate) }, watch);
        ASSERT_TRUE (beat.has_value());
        EXPECT_NEAR (beat->tempo, 120.0, 1.0);
        const auto refined = TempoEstimator::refine (list, { 0, list.getLength() }, *beat, watch);
        EXPECT_NEAR (refined.tempo, 120.0, 0.5);
        EXPECT_LT (longest, bound) << "went unasked for " << longest << " ms";
        EXPECT_LT (test::threadCpuMs() - started - last, bound) << "went on after the last question";

        // A cancel from the first question on gives nothing, or the beat it was given.
        EXPECT_FALSE (TempoEstimator::findBeat (list, { 0, (juce::int64) (60.0 * rate) }, [] (double) { return false; }));
        const auto kept = TempoEstimator::refine (list, { 0, list.getLength() }, *beat, [] (double) { return false; });
        EXPECT_EQ (kept.tempo, beat->tempo);
        EXPECT_EQ (kept.position, beat->position);
    }
}
