/*
 * Checks the finders that turn audio into sample ranges, and the step that turns such ranges into
 * markers or regions. Audio is first reduced to one decibel level per frame; Threshold and
 * TrackFinder then walk those levels and return half-open ranges in samples. Both can start from a
 * range of the audio or from levels already measured, and the tests use both ways in. Expected
 * values are worked out by hand from synthetic signals, except in one test that compares Threshold
 * with a slow search written out in place.
 */
#include "document/MarkerList.h"
#include "processing/repair/FoundMarkers.h"
#include "processing/repair/FrameLevels.h"
#include "processing/repair/Threshold.h"
#include "processing/repair/TrackFinder.h"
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
            for (auto [s, e] : loud)
                for (int i = s; i < e; ++i)
                    buffer.setSample (0, i, (i % 2) ? 0.5f : -0.5f);
            return test::makeEditList (buffer);
        }

        FrameLevels levelsOf (std::vector<float> levels, juce::int64 frameLength = 10)
        {
            // A hand-made measurement starting at sample 0: three levels with a frame length of 10
            // cover samples 0 to 30. The values are in the order range, frame length, levels, RMS
            // flag, so this line depends on the field order of FrameLevels.
            return { { 0, (juce::int64) levels.size() * frameLength }, frameLength, std::move (levels), true };
        }
    }

    TEST (FrameLevels, PeakAndRmsPerFrameWithAFloor)
    {
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        // Channel 1 fills frame 0 while channel 0 is silent there, and sample 500 puts a
        // full-scale value of channel 0 into frame 1 (480 to 960). A level must therefore follow
        // the loudest channel, whichever that is.
        for (int i = 0; i < 480; ++i)
            buffer.setSample (1, i, (i % 2) ? 0.5f : -0.25f);
        buffer.setSample (0, 500, -1.0f);
        const auto list = test::makeEditList (buffer);

        // The range is clipped to the 1000 samples that exist, which gives frames of 480, 480 and
        // 40 samples. The silent last one reads -150 dB, the floor, instead of minus infinity.
        const auto peak = FrameLevels::measure (list, { -100, 5000 }, false, {});
        EXPECT_EQ (peak.range, Range (0, 1000));
        EXPECT_EQ (peak.frameLength, 480);
        ASSERT_EQ (peak.levels.size(), 3u);
        EXPECT_NEAR (peak.levels[0], -6.0206f, 1e-3f);
        EXPECT_NEAR (peak.levels[1], 0.0f, 1e-6f);
        EXPECT_EQ (peak.levels[2], -150.0f);

        const auto rms = FrameLevels::measure (list, { 0, 1000 }, true, {});
        // The mean square of 0.5 and 0.25 is 0.15625, about -8.06 dB. Averaging over both channels
        // would halve it and read 3 dB lower, so the silent channel must not count.
        EXPECT_NEAR (rms.levels[0], 20.0f * std::log10 (std::sqrt ((0.25f + 0.0625f) / 2.0f)), 1e-4f);
        EXPECT_NEAR (rms.levels[1], 20.0f * std::log10 (std::sqrt (1.0f / 480.0f)), 1e-4f);
        EXPECT_TRUE (rms.rms);

        // A cancel leaves nothing.
        const auto longList = EditList::silence (1, 48000.0, 48000 * 11);
        const auto cancelled = FrameLevels::measure (longList, { 0, longList.getLength() }, true, [] (double) { return false; });
        // The result is reset as a whole, not cut short: the frame length is 1 and the RMS flag is
        // false although RMS was asked for.
        EXPECT_TRUE (cancelled.levels.empty());
        EXPECT_TRUE (cancelled.range.isEmpty());
        EXPECT_EQ (cancelled.frameLength, 1);
        EXPECT_FALSE (cancelled.rms);
    }

    TEST (Threshold, BridgesGapsShorterThanTheGapSetting)
    {
        // 150 ms apart the two sounds are one; 250 ms apart, two.
        const auto close = sounds (48000, { { 4800, 9600 }, { 16800, 24000 } });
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
        for (int i = 1000; i < 2000; ++i)
            buffer.setSample (1, i, 0.00024f * (float) (i - 1000));
        const auto list = test::makeEditList (buffer);

        const auto found = Threshold::find (list, { 0, 4800 }, { -24.0f, 200.0 }, {});
        ASSERT_EQ (found.size(), 1u);
        // 0.00024 * 263 is 0.06312, the first value to reach 0.0631. The start is exact to the
        // sample, but the end is that of the last loud frame: the ramp stops at 2000, inside the
        // frame 1920 to 2400.
        EXPECT_EQ (found[0], Range (1263, 2400));
        EXPECT_TRUE (Threshold::find (list, { 0, 4800 }, { -6.0f, 200.0 }, {}).empty());
    }

    TEST (Threshold, KeptRisesFindTheSameSoundsAsReadingEachFrame)
    {
        // Each sound's first sample found the plain way: the frame read again and searched.
        const auto reference = [] (const EditList& list, const FrameLevels& levels, const Threshold::Settings& settings)
        {
            // Gaps count in whole 10 ms frames, rounded up, with a minimum of one: 200 ms is 20
            // quiet frames, 10 ms is one.
            const auto hold = std::max<juce::int64> ((juce::int64) std::ceil (settings.gapMs / 10.0), 1);
            const auto amplitude = FrameLevels::toAmplitude (settings.level);
            juce::AudioBuffer<float> frame (list.getNumChannels(), (int) levels.frameLength);
            Ranges sounds;
            bool inside = false;
            juce::int64 quiet = 0;
            for (size_t i = 0; i < levels.levels.size(); ++i)
            {
                const auto start = levels.range.getStart() + (juce::int64) i * levels.frameLength;
                const auto end = std::min (start + levels.frameLength, levels.range.getEnd());
                // A level equal to the threshold counts as loud; the thresholds below that are
                // taken from the frames themselves test this edge.
                if (levels.levels[i] < settings.level)
                {
                    // Closing a sound changes nothing in its range, which already ends at its last
                    // loud frame. A shorter run of quiet frames leaves inside set, so the next
                    // loud frame extends the same range over the gap.
                    if (++quiet >= hold)
                        inside = false;
                    continue;
                }
                if (! inside)
                {
                    const int n = (int) (end - start);
                    list.read (frame, 0, start, n);
                    int first = 0;
                    // Stops at the last sample without testing it, so first stays within the frame
                    // even when rounding between decibels and amplitude leaves no sample at or
                    // above the amplitude.
                    for (; first < n - 1; ++first)
                    {
                        bool loud = false;
                        for (int c = 0; c < list.getNumChannels(); ++c)
                            loud = loud || std::abs (frame.getSample (c, first)) >= amplitude;
                        if (loud)
                            break;
                    }
                    sounds.push_back ({ start + first, end });
                }
                sounds.back().setEnd (end);
                inside = true;
                quiet = 0;
            }
            return sounds;
        };

        const auto signal = [] (int channels, int length, std::function<float (int channel, int i)> f)
        {
            juce::AudioBuffer<float> buffer (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, f (c, i));
            return test::makeEditList (buffer);
        };
        juce::Random random (35);
        std::vector<float> noise (48000 * 2);
        for (auto& x : noise)
            x = random.nextFloat() * 2.0f - 1.0f;

        const std::vector<std::pair<const char*, EditList>> signals {
            // 0.2 s bursts of 1 kHz every 0.5 s: a few rises at each onset.
            { "bursts", signal (1, 48000 * 2, [] (int, int i) { return i % 24000 < 9600 ? 0.8f * std::sin ((float) i * 0.1309f) : 0.0f; }) },
            // A one-second fade-in: hundreds of rises a frame, so only some are kept.
            { "ramp", signal (1, 48000 + 321, [] (int, int i) { return std::min (1.0f, (float) i / 48000.0f) * (i % 2 ? 1.0f : -1.0f); }) },
            // Noise stepping between loudness levels, loud only in the second channel at times.
            { "noise", signal (2, 48000 * 2, [&] (int c, int i)
              {
                  const float gain = std::pow (10.0f, -(float) ((i / 2000) % 7) * 0.25f);
                  return (c == 1 || (i / 7000) % 2 == 0) ? gain * noise[(size_t) ((i * 7 + c * 13) % (int) noise.size())] : 0.0f;
              }) },
            // A slow 20 Hz sine swelling: long rises inside every frame.
            { "swell", signal (1, 48000, [] (int, int i) { return (float) i / 48000.0f * std::sin ((float) i * 0.002618f); }) },
        };

        for (const auto& [name, list] : signals)
        {
            // The second range starts at 1000 and drops the last 333 samples, so its frames sit at
            // other offsets and its last frame is a partial one.
            for (const auto range : { Range (0, list.getLength()), Range (1000, list.getLength() - 333) })
            {
                const auto levels = FrameLevels::measure (list, range, false, {});
                ASSERT_EQ (levels.riseStarts.size(), levels.levels.size() + 1) << name;
                // With the kept rises removed, find has to give the same ranges from the levels
                // and the audio alone, so the rises may not influence the answer.
                auto bare = levels;
                bare.riseStarts.clear();
                bare.rises.clear();

                // Every frame's own level (the edge of being found), just around it, and a grid.
                std::vector<float> thresholds { -150.0f, -120.0f, -100.0f, 1.0f };
                // nextafter gives the closest floats below and above a frame's level, so the frame
                // turns from loud to quiet between neighbouring thresholds.
                for (auto level : levels.levels)
                    for (auto t : { level, std::nextafter (level, -1000.0f), std::nextafter (level, 1000.0f), level - 0.005f })
                        thresholds.push_back (t);
                for (float t = -90.0f; t < 0.0f; t += 0.7f)
                    thresholds.push_back (t);

                for (const double gap : { 10.0, 200.0 })
                    for (const auto level : thresholds)
                    {
                        const Threshold::Settings settings { level, gap };
                        const auto expected = reference (list, levels, settings);
                        ASSERT_EQ (Threshold::find (list, levels, settings), expected) << name << " at " << level << " dB, gap " << gap;
                        ASSERT_EQ (Threshold::find (list, bare, settings), expected) << name << " at " << level << " dB, gap " << gap;
                    }
            }
        }
    }

    TEST (Threshold, SuggestedLevels)
    {
        struct Case { EditList list; Range range; float level; };

        // A 0.5 square wave peaks at -6.02 dB and the suggestion lies 12 dB lower, at -18.02. An
        // empty range gives -24 dB, and silence gives -60 dB instead of a value 12 dB below the
        // floor.
        for (const auto& c : { Case { sounds (48000, { { 0, 48000 } }), { 0, 48000 }, -18.0206f },
                               Case { sounds (48000, { { 0, 48000 } }), { 100, 100 }, -24.0f },
                               Case { sounds (48000, {}), { 0, 48000 }, -60.0f } })
        {
            EXPECT_NEAR (Threshold::suggest (c.list, c.range), c.level, 0.01f);
        }

        juce::AudioBuffer<float> full (1, 4800);
        full.clear();
        // Clicks of 1.0 every 100 samples have an RMS near -20 dB but a peak of 0 dB; the answer
        // of -12 shows that the peak counts.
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
        // In order: the level in decibels that parts silence from sound, the shortest silence that
        // splits, in seconds, and the shortest track, in seconds. At 100 frames a second, 2 s is
        // 200 frames and 10 s is 1000.
        const TrackFinder::Settings settings { -50.0f, 2.0, 10.0 };

        struct Case { std::vector<float> levels; Ranges tracks; };

        // Spans count frames and tracks count samples, ten times as many. In the first case 2000 +
        // 300 + 400 frames end at sample 27000, and the next track starts 300 frames later, at
        // 30000.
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
            EXPECT_EQ (TrackFinder::find (levelsOf (c.levels), 1000.0, settings), c.tracks);
        }

        // Through the audio: two 12 s sounds 3 s apart.
        const auto list = sounds (48000 * 27, { { 0, 48000 * 12 }, { 48000 * 15, 48000 * 27 } });
        EXPECT_EQ (TrackFinder::find (list, { 0, list.getLength() }, settings, {}),
                   (Ranges { { 0, 48000 * 12 }, { 48000 * 15, 48000 * 27 } }));
    }

    TEST (FoundMarkers, NumbersMarkersAndRegions)
    {
        MarkerList markers;
        // The flag selects markers, placed at the start of each range, or regions, which keep the
        // whole range. Numbering starts from 1 in the second call too: its regions are Track 1 and
        // Track 2, not 3 and 4.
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
