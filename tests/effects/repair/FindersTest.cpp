/*
 * Tests the chain that turns audio into found sounds and tracks: levels are measured per frame,
 * ranges are found from them by a threshold or by silences, and the ranges become markers or
 * regions. Inputs are small synthetic signals whose edges mostly fall on frame boundaries, so the
 * expected ranges can be worked out by hand. Ranges are in samples and exclude their end.
 */
#include "document/MarkerList.h"
#include "effects/repair/FoundMarkers.h"
#include "effects/repair/FrameLevels.h"
#include "effects/repair/Threshold.h"
#include "effects/repair/TrackFinder.h"
#include "document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;
        using Ranges = std::vector<Range>;

        // 48 kHz mono: a 0.5 square wave over the given ranges, silence elsewhere.
        EditList sounds (int length, std::initializer_list<std::pair<int, int>> loud)
        {
            juce::AudioBuffer<float> buffer (1, length);
            buffer.clear();
            // The sign flips on each sample, so peak and RMS are both 0.5, about -6 dB, whichever
            // measure a finder uses.
            for (auto [s, e] : loud)
                for (int i = s; i < e; ++i)
                    buffer.setSample (0, i, (i % 2) ? 0.5f : -0.5f);
            return test::makeEditList (buffer);
        }

        FrameLevels levelsOf (std::vector<float> levels, juce::int64 frameLength = 10)
        {
            // Braced initialisers are evaluated left to right, so the size is read before the
            // vector is moved from. With 2000 levels of 10 samples, the range is 0 to 20000.
            return { { 0, (juce::int64) levels.size() * frameLength }, frameLength, std::move (levels), true };
        }
    }

    TEST (FrameLevels, PeakAndRmsPerFrameWithAFloor)
    {
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        for (int i = 0; i < 480; ++i)
            buffer.setSample (1, i, (i % 2) ? 0.5f : -0.25f);
        // Sample 500 falls in the second frame, 480 to 959, and on the other channel.
        buffer.setSample (0, 500, -1.0f);
        const auto list = test::makeEditList (buffer);

        // The requested range reaches past both ends and is cut to the 1000 samples that exist.
        // Frames of 480 samples give two full frames and a last one of 40, which is silent and
        // sits at the -150 dB floor.
        const auto peak = FrameLevels::measure (list, { -100, 5000 }, false, {});
        EXPECT_EQ (peak.range, Range (0, 1000));
        EXPECT_EQ (peak.frameLength, 480);
        ASSERT_EQ (peak.levels.size(), 3u);
        EXPECT_NEAR (peak.levels[0], -6.0206f, 1e-3f);
        EXPECT_NEAR (peak.levels[1], 0.0f, 1e-6f);
        EXPECT_EQ (peak.levels[2], -150.0f);

        const auto rms = FrameLevels::measure (list, { 0, 1000 }, true, {});
        // Only the second channel sounds in this frame, and the result is that channel's RMS.
        // Averaging over both channels would read 3 dB lower.
        EXPECT_NEAR (rms.levels[0], 20.0f * std::log10 (std::sqrt ((0.25f + 0.0625f) / 2.0f)), 1e-4f);
        EXPECT_NEAR (rms.levels[1], 20.0f * std::log10 (std::sqrt (1.0f / 480.0f)), 1e-4f);
        EXPECT_TRUE (rms.rms);

        // A cancel leaves nothing.
        const auto longList = EditList::silence (1, 48000.0, 48000 * 11);
        // Returning false from the callback is the cancel. The result is then an empty value and
        // not the frames measured so far: its frame length is 1 and its rms flag is false,
        // although RMS was asked for.
        const auto cancelled = FrameLevels::measure (longList, { 0, longList.getLength() }, true, [] (double) { return false; });
        EXPECT_TRUE (cancelled.levels.empty());
        EXPECT_TRUE (cancelled.range.isEmpty());
        EXPECT_EQ (cancelled.frameLength, 1);
        EXPECT_FALSE (cancelled.rms);
    }

    TEST (Threshold, BridgesGapsShorterThanTheGapSetting)
    {
        // 150 ms apart the two sounds are one; 250 ms apart, two.
        const auto close = sounds (48000, { { 4800, 9600 }, { 16800, 24000 } });
        // The settings are a level in decibels and a gap in milliseconds; 200 ms is 9600 samples
        // here. The gap of 7200 samples is bridged, and the one of 12000 below is not.
        EXPECT_EQ (Threshold::find (close, { 0, 48000 }, { -24.0f, 200.0 }, {}), (Ranges { { 4800, 24000 } }));

        const auto apart = sounds (48000, { { 4800, 9600 }, { 21600, 28800 } });
        EXPECT_EQ (Threshold::find (apart, { 0, 48000 }, { -24.0f, 200.0 }, {}),
                   (Ranges { { 4800, 9600 }, { 21600, 28800 } }));
    }

    TEST (Threshold, ASoundStartsAtItsFirstLoudSample)
    {
        // A frame of silence then a ramp: the first sample at -24 dB (0.0631) is 1263.
        juce::AudioBuffer<float> buffer (2, 4800);
        buffer.clear();
        // The ramp is on the second channel only, so one loud channel is enough to count as a
        // sound.
        for (int i = 1000; i < 2000; ++i)
            buffer.setSample (1, i, 0.00024f * (float) (i - 1000));
        const auto list = test::makeEditList (buffer);

        const auto found = Threshold::find (list, { 0, 4800 }, { -24.0f, 200.0 }, {});
        ASSERT_EQ (found.size(), 1u);
        // The start is exact to the sample, but the end is rounded up to a frame: the ramp stops
        // at 2000, inside the frame that ends at 2400.
        EXPECT_EQ (found[0], Range (1263, 2400));
        // The ramp peaks near 0.24, about -12.4 dB, so nothing reaches -6 dB.
        EXPECT_TRUE (Threshold::find (list, { 0, 4800 }, { -6.0f, 200.0 }, {}).empty());
    }

    TEST (Threshold, SuggestedLevels)
    {
        struct Case { EditList list; Range range; float level; };

        // The suggestion is 12 dB below the level of the sound: -6.02 gives -18.02. An empty range
        // gives -24, and silence stops at -60.
        for (const auto& c : { Case { sounds (48000, { { 0, 48000 } }), { 0, 48000 }, -18.0206f },
                               Case { sounds (48000, { { 0, 48000 } }), { 100, 100 }, -24.0f },
                               Case { sounds (48000, {}), { 0, 48000 }, -60.0f } })
        {
            EXPECT_NEAR (Threshold::suggest (c.list, c.range), c.level, 0.01f);
        }

        juce::AudioBuffer<float> full (1, 4800);
        full.clear();
        // One full-scale sample in 100 has a peak of 0 dB but an RMS of -20 dB, so the expected
        // -12 shows that the suggestion follows the peak.
        for (int i = 0; i < 4800; i += 100)
            full.setSample (0, i, 1.0f);
        EXPECT_FLOAT_EQ (Threshold::suggest (test::makeEditList (full), { 0, 4800 }), -12.0f);
        EXPECT_FALSE (Threshold::guessTempo (test::makeEditList (full), { 0, 4800 }).has_value());
    }

    TEST (TrackFinder, SplitsAtLongSilencesAndMergesShortTracks)
    {
        // 100 frames a second at 1 kHz (frames of 10 samples).
        const auto frames = [] (std::initializer_list<std::pair<int, float>> spans)
        {
            std::vector<float> levels;
            for (auto [count, level] : spans)
                levels.insert (levels.end(), (size_t) count, level);
            return levels;
        };
        // The level is -50 dB, a silence must last 2 s to split, and a track shorter than 10 s is
        // merged.
        const TrackFinder::Settings settings { -50.0f, 2.0, 10.0 };

        struct Case { std::vector<float> levels; Ranges tracks; };

        for (const auto& c : {
                 // 20 s, 3 s of silence, 4 s, 3 s of silence, 20 s: the 4 s track joins the one before.
                 Case { frames ({ { 2000, -20 }, { 300, -90 }, { 400, -20 }, { 300, -90 }, { 2000, -20 } }),
                        { { 0, 27000 }, { 30000, 50000 } } },
                 // A short first track joins the second.
                 Case { frames ({ { 400, -20 }, { 300, -90 }, { 2000, -20 } }), { { 0, 27000 } } },
                 // Silence to the end closes the last track at its last loud frame; 1.9 s gaps stay inside.
                 Case { frames ({ { 100, -90 }, { 1200, -20 }, { 190, -90 }, { 1000, -20 }, { 500, -90 } }),
                        { { 1000, 24900 } } },
                 Case { {}, {} } })
        {
            // This overload takes ready-made levels and the sample rate, so long layouts need no
            // audio. In the first case the merged track ends at 27000 because it takes in the
            // silence between its two parts.
            EXPECT_EQ (TrackFinder::find (levelsOf (c.levels), 1000.0, settings), c.tracks);
        }

        // Through the audio: two 12 s sounds 3 s apart.
        const auto list = sounds (48000 * 27, { { 0, 48000 * 12 }, { 48000 * 15, 48000 * 27 } });
        // The same search, now measuring the levels itself. Both sounds exceed 10 s and the
        // silence exceeds 2 s, so nothing is merged.
        EXPECT_EQ (TrackFinder::find (list, { 0, list.getLength() }, settings, {}),
                   (Ranges { { 0, 48000 * 12 }, { 48000 * 15, 48000 * 27 } }));
    }

    TEST (FoundMarkers, NumbersMarkersAndRegions)
    {
        MarkerList markers;
        // With true, each range becomes a marker at its start and its end is dropped; with false,
        // it becomes a region. Numbering starts at 1 in each call.
        addFoundMarkers (markers, { { 100, 200 }, { 300, 400 } }, true, "Sound");
        addFoundMarkers (markers, { { 500, 600 }, { 700, 800 } }, false, "Track");

        ASSERT_EQ (markers.markers.size(), 2u);
        EXPECT_EQ (markers.markers[0].name, "Sound 1");
        EXPECT_EQ (markers.markers[1].position, 300);
        EXPECT_TRUE (markers.markers[1].anchored);
        ASSERT_EQ (markers.regions.size(), 2u);
        EXPECT_EQ (markers.regions[1].name, "Track 2");
        EXPECT_EQ (markers.regions[1].range, Range (700, 800));
    }
}
