/*
 * Runs ProblemFixer::fix over generated audio and checks the patches it returns, both their ranges
 * and the sound they give. A test describes the defects with problem(), sends them through
 * Fixture::fix, then hands the result to rangesOf or to applied, which lays the patches over a
 * copy of the edit list and reads it back. Because the signals are computed, expected samples and
 * levels come from the source itself. The last test swaps the fixture's scratch space for one that
 * can't be created.
 */
#include "document/ScratchSpace.h"
#include "effects/ProblemFixer.h"
#include "RepairSignals.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;
        using test::makeEditList;

        // An empty channel list means no restriction. Otherwise the flags run from the first
        // channel, so { false, true } is channel 2 alone.
        Problem problem (Problem::Kind kind, Range range, float level = 0.0f, std::vector<bool> channels = {},
                         float frequency = 0.0f)
        {
            return { kind, range, level, std::move (channels), frequency };
        }

        struct Fixture
        {
            test::TempFolder folder;
            ScratchSpace scratch { folder.get() };
            juce::String error;

            std::optional<std::vector<AudioPatch>> fix (const EditList& audio, std::vector<Problem> problems,
                                                        const ProgressCallback& progress = {})
            {
                return ProblemFixer::fix (audio, std::move (problems), scratch, progress, error);
            }

            int countFiles() const { return folder.get().getNumberOfChildFiles (juce::File::findFiles, "ws-*"); }
        };

        std::vector<Range> rangesOf (const std::vector<AudioPatch>& patches)
        {
            std::vector<Range> ranges;
            for (const auto& patch : patches)
                ranges.push_back (patch.range);
            return ranges;
        }

        // Each patch must be as long as the range it replaces. That keeps everything after it in
        // place, so later patches land where their ranges say and the result lines up with the
        // source sample by sample.
        juce::AudioBuffer<float> applied (const EditList& audio, const std::vector<AudioPatch>& patches)
        {
            auto list = audio;
            for (const auto& patch : patches)
            {
                EXPECT_EQ (patch.audio.getLength(), patch.range.getLength());
                list = list.replace (patch.range, patch.audio);
            }
            EXPECT_EQ (list.getLength(), audio.getLength());
            return test::readAll (list);
        }

        double rmsOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
        {
            return b.getRMSLevel (channel, from, to - from);
        }

        // Mono, with every partial at phase zero on sample 0. The same partial therefore has the
        // same samples in any two buffers of one rate, and subtracting one buffer from the other
        // cancels it up to rounding.
        juce::AudioBuffer<float> tone (int length, double rate, std::initializer_list<std::pair<double, float>> partials)
        {
            juce::AudioBuffer<float> buffer (1, length);
            buffer.clear();
            for (auto [frequency, gain] : partials)
                for (int i = 0; i < length; ++i)
                    buffer.addSample (0, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
            return buffer;
        }
    }

    TEST (ProblemFixer, NothingInsideTheAudioGivesNoPatchAndNoScratchFile)
    {
        Fixture f;
        const auto audio = makeEditList (test::makeSine (1, 10000));
        // The audio ends at 10000. Even widened by 384 samples at each end, the plosive would stop
        // at -116 and the damaged stretch start at 11616.
        const auto patches = f.fix (audio, { problem (Problem::click, { 20000, 20010 }),
                                             problem (Problem::plosive, { -1000, -500 }, 20.0f),
                                             problem (Problem::damagedAudio, { 12000, 13000 }, -6.0f) });
        // An engaged but empty result is success with nothing to repair; no value would mean
        // failure or cancelling.
        ASSERT_TRUE (patches.has_value()) << f.error;
        EXPECT_TRUE (patches->empty());
        EXPECT_EQ (f.countFiles(), 0);
    }

    TEST (ProblemFixer, GroupsFollowTheWidenedRanges)
    {
        // 10 ms apart at 48 kHz: clicks keep their ranges, plosives widen by 8 ms each and meet.
        Fixture f;
        const auto audio = makeEditList (test::musicLike (1, 48000));
        const auto patches = f.fix (audio, { problem (Problem::plosive, { 20960, 21440 }, 10.0f),
                                             problem (Problem::click, { 1480, 1481 }),
                                             problem (Problem::click, { 1000, 1001 }),
                                             problem (Problem::plosive, { 20000, 20480 }, 10.0f) });
        ASSERT_TRUE (patches.has_value()) << f.error;
        // The plosives become 19616 to 20864 and 20576 to 21824, which overlap and merge. The
        // clicks, about as far apart, stay two patches. The order is by position, not the order
        // the problems were given in.
        EXPECT_EQ (rangesOf (*patches), (std::vector<Range> { { 1000, 1001 }, { 1480, 1481 }, { 19616, 21824 } }));
        EXPECT_EQ (f.countFiles(), 1) << "one scratch workspace for every group";
    }

    TEST (ProblemFixer, ClicksAreInterpolatedEvenAtLowRates)
    {
        // At 4 kHz 100 ms is shorter than a click's 512 samples of context.
        for (const double rate : { 4000.0, 48000.0 })
        {
            Fixture f;
            // One second, so sample 2000 is the middle of the audio at 4 kHz. The tones can't
            // exceed 0.4 + 0.2 = 0.6, so the 0.9 set below is at least 0.3 off, against 0.01
            // allowed after the repair.
            const auto clean = tone ((int) rate, rate, { { 180.0, 0.4f }, { 310.0, 0.2f } });
            auto damaged = clean;
            damaged.setSample (0, 2000, 0.9f);
            const auto audio = makeEditList (damaged, rate);

            const auto patches = f.fix (audio, { problem (Problem::click, { 2000, 2001 }) });
            ASSERT_TRUE (patches.has_value()) << f.error;
            ASSERT_EQ (patches->size(), 1u);
            EXPECT_NEAR (applied (audio, *patches).getSample (0, 2000), clean.getSample (0, 2000), 0.01f) << rate;
        }
    }

    TEST (ProblemFixer, DamagedAudioIsSilencedWithFades)
    {
        Fixture f;
        const auto source = test::noiseBuffer (2, 20000, 0.5f);
        const auto audio = makeEditList (source);

        // From the first sample, in channel 2 only: 384 samples of fade after it.
        const auto patches = f.fix (audio, { problem (Problem::damagedAudio, { 0, 1000 }, -6.0f, { false, true }) });
        ASSERT_TRUE (patches.has_value()) << f.error;
        // A fade before the range would start at -384 and is cut off at 0; the one after it ends
        // at 1000 + 384.
        ASSERT_EQ (rangesOf (*patches), (std::vector<Range> { { 0, 1384 } }));

        const auto fixed = applied (audio, *patches);
        EXPECT_EQ (fixed.getMagnitude (1, 0, 1000), 0.0f);
        // The fade rises in 385 steps, so its 384 samples take weights strictly between 0 and 1:
        // step 1 here is about 0.000017, and step 384 at sample 1383 is short of 1 by the same
        // amount.
        EXPECT_NEAR (fixed.getSample (1, 1000), source.getSample (1, 1000) * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi / 385.0f)), 1e-6f);
        EXPECT_NEAR (fixed.getSample (1, 1383), source.getSample (1, 1383), 1e-4f);
        EXPECT_EQ (fixed.getSample (0, 500), source.getSample (0, 500));
    }

    TEST (ProblemFixer, PlosivesLoseTheirLowsAndHarshSsTheirHighs)
    {
        constexpr double rate = 48000.0;
        // expectedDb is the change in RMS inside the range. For the plosive, a second-order filter
        // gives (50/120)^4 = 0.0301, so 1 - |H|² = 0.0301 / 1.0301 = 0.0293, whose square is
        // 0.00086, or -61.3 dB. The sibilance cut isn't the level itself: level 0 still takes 3 dB
        // and level 30 takes 20.
        struct Case { Problem::Kind kind; float level; double frequency; double expectedDb; double tolerance; };

        // The band taken is 1 - (1 - |H|²)² of the zero-phase Butterworth: at 50 Hz under a
        // 120 Hz cut-off that leaves -61 dB, at 12 kHz over 4.5 kHz nearly all of the highs.
        for (const auto& c : { Case { Problem::sibilance, 0.0f, 12000.0, -3.0, 0.02 },
                               Case { Problem::sibilance, 30.0f, 12000.0, -20.0, 0.02 },
                               Case { Problem::sibilance, 30.0f, 200.0, 0.0, 0.01 },
                               Case { Problem::plosive, 10.0f, 50.0, -61.3, 1.0 },
                               Case { Problem::plosive, 10.0f, 1000.0, 0.0, 0.01 } })
        {
            Fixture f;
            const auto source = tone (48000, rate, { { c.frequency, 0.5f } });
            const auto audio = makeEditList (source, rate);
            const auto patches = f.fix (audio, { problem (c.kind, { 16000, 32000 }, c.level) });
            ASSERT_TRUE (patches.has_value()) << f.error;

            const auto fixed = applied (audio, *patches);
            const double db = 20.0 * std::log10 (rmsOf (fixed, 0, 20000, 28000) / rmsOf (source, 0, 20000, 28000));
            EXPECT_NEAR (db, c.expectedDb, c.tolerance) << c.kind << " at " << c.frequency << " Hz, level " << c.level;
            // The masks ramp in over 8 ms: outside the widened range nothing changes.
            EXPECT_LT (std::abs (fixed.getSample (0, 15000) - source.getSample (0, 15000)), 1e-4f);
        }
    }

    TEST (ProblemFixer, HumIsRemovedOverItsRangeWithCrossfades)
    {
        constexpr double rate = 48000.0;
        Fixture f;
        // Only 50 Hz is named in the problem below. The 100 Hz part must go as its harmonic: left
        // alone, its RMS of 0.035 would exceed the limit of 0.0079 on the residue.
        const auto source = tone (96000, rate, { { 50.0, 0.1f }, { 100.0, 0.05f }, { 1000.0, 0.3f } });
        const auto audio = makeEditList (source, rate);

        const auto patches = f.fix (audio, { problem (Problem::hum, { 24000, 96000 }, 30.0f, {}, 50.0f) });
        ASSERT_TRUE (patches.has_value()) << f.error;
        ASSERT_EQ (rangesOf (*patches), (std::vector<Range> { { 24000, 96000 } }));

        const auto fixed = applied (audio, *patches);
        const auto music = tone (96000, rate, { { 1000.0, 0.3f } });
        // What is left after subtracting the plain 1 kHz tone is remaining hum plus any change to
        // the music, so one limit bounds both.
        juce::AudioBuffer<float> residue (1, 96000);
        residue.copyFrom (0, 0, fixed, 0, 0, 96000);
        residue.addFrom (0, 0, music, 0, 0, 96000, -1.0f);

        // Well inside the range the hum is about 30 dB down and the music stays.
        const double humBefore = std::sqrt (0.1 * 0.1 / 2 + 0.05 * 0.05 / 2);
        EXPECT_LT (rmsOf (residue, 0, 60000, 90000), humBefore * 0.1);
        // The first sample of the range barely changes: the crossfade starts there.
        EXPECT_NEAR (fixed.getSample (0, 24000), source.getSample (0, 24000), 0.002f);
    }

    TEST (ProblemFixer, HumPatchesCarryTheOtherRepairs)
    {
        constexpr double rate = 48000.0;
        auto source = tone (48000, rate, { { 60.0, 0.1f }, { 700.0, 0.3f } });
        // Both clicks stand well over the tones' largest possible sum, 0.1 + 0.3 = 0.4, so a
        // reading under 0.5 shows a repair.
        source.setSample (0, 10000, 0.95f);
        source.setSample (0, 40000, 0.95f);
        const auto audio = makeEditList (source, rate);

        {
            Fixture f;
            const auto patches = f.fix (audio, { problem (Problem::click, { 10000, 10001 }),
                                                 problem (Problem::hum, { 0, 48000 }, 20.0f, {}, 60.0f),
                                                 problem (Problem::click, { 40000, 40001 }) });
            ASSERT_TRUE (patches.has_value()) << f.error;
            ASSERT_EQ (rangesOf (*patches), (std::vector<Range> { { 0, 48000 } }));
            EXPECT_LT (applied (audio, *patches).getSample (0, 40000), 0.5f) << "the click inside was repaired too";
        }

        {
            Fixture f;
            std::vector<double> reports;
            // Here the hum ends before the click, so the click gets a patch of its own, sorted
            // after the hum's although it is listed first.
            const auto patches = f.fix (audio, { problem (Problem::click, { 40000, 40001 }),
                                                 problem (Problem::hum, { 0, 24000 }, 20.0f, {}, 60.0f) },
                                        [&] (double p) { reports.push_back (p); return true; });
            ASSERT_TRUE (patches.has_value()) << f.error;
            EXPECT_EQ (rangesOf (*patches), (std::vector<Range> { { 0, 24000 }, { 40000, 40001 } }));
            // Hum removal and the other repairs share one progress scale: the fraction may repeat
            // but never falls, and it finishes at 1.
            EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
            ASSERT_FALSE (reports.empty());
            EXPECT_NEAR (reports.back(), 1.0, 1e-12);
        }
    }

    TEST (ProblemFixer, CancelAndScratchErrors)
    {
        const auto audio = makeEditList (tone (200000, 48000.0, { { 50.0, 0.1f } }));

        {
            // Cancelled during hum removal: no result and no message.
            Fixture f;
            // The callback returns true once, then false. Exactly two calls show that fix stops at
            // the first refusal instead of asking again or moving on to the click.
            int calls = 0;
            const auto patches = f.fix (audio, { problem (Problem::hum, { 0, 200000 }, 20.0f, {}, 50.0f),
                                                 problem (Problem::click, { 1000, 1001 }) },
                                        [&] (double) { return ++calls < 2; });
            EXPECT_FALSE (patches.has_value());
            // The empty message tells cancelling from a failure, since both give no value.
            EXPECT_EQ (f.error, "");
            EXPECT_EQ (calls, 2);
        }

        test::TempFolder folder;
        // A file can't hold children, so creating the scratch folder under it must fail however
        // much disk space is free.
        const auto blocker = folder.file ("not a folder");
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        ScratchSpace unusable (blocker.getChildFile ("scratch"));

        for (const auto& kind : { Problem::click, Problem::hum })
        {
            juce::String error;
            EXPECT_FALSE (ProblemFixer::fix (audio, { problem (kind, { 1000, 1010 }, 0.0f, {}, 50.0f) }, unusable, {}, error).has_value());
            EXPECT_EQ (error, "Varn couldn't create a scratch file. The scratch disk may be full.");
        }
    }
}
