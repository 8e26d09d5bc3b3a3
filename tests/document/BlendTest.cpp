/*
 * Checks the fades that smooth the joins left by edits. Tests on BlendTest render audio:
 * renderCrossfade mixes two lists into new audio, and blendReplacement and blendedErase put such
 * fades at the edges of a pasted or deleted range without changing the resulting length. Tests on
 * LinkedTracksTest cover applyCrossfades, which writes volume envelopes for two overlapping tracks
 * instead of new audio. Ramp inputs hold their own frame index as the sample value, so an output
 * sample tells which source frames it was mixed from; sines show whether a join still jumps.
 */
#include "document/Blend.h"
#include "document/DocumentState.h"
#include "document/ScratchSpace.h"
#include "DocumentFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varn
{
namespace
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    // With one value throughout, a differing sample in a result must come from a fade or from the
    // other list.
    EditList constantList (int numChannels, int numFrames, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numFrames);

        return test::makeEditList (std::move (buffer));
    }

    // The phase step assumes that the list runs at 48 kHz. At amplitude 0.5 neighbouring frames
    // differ by at most about 0.5 * twoPi * frequency / 48000, which is 0.029 at 440 Hz and 0.043
    // at 660 Hz; the seam tests derive their limits from this.
    EditList sineList (int numFrames, double frequency, double phase)
    {
        juce::AudioBuffer<float> buffer (1, numFrames);
        const double step = juce::MathConstants<double>::twoPi * frequency / 48000.0;

        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (0, i, 0.5f * (float) std::sin (step * i + phase));

        return test::makeEditList (std::move (buffer));
    }

    // The largest difference between two neighbouring frames of channel 0.
    float largestStep (const EditList& list)
    {
        const auto buffer = test::readAll (list);
        float worst = 0.0f;

        // Starts at 1 because each frame is compared with the one before it; a list of one frame
        // or none gives 0.
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));

        return worst;
    }

    // The usual 100 ms is 4800 frames at 48 kHz, the fade length that most expected positions
    // below are counted from.
    BlendSettings blendOf (double lengthMs, BlendSettings::Shape shape = BlendSettings::Shape::linear)
    {
        return { true, lengthMs, shape };
    }

    struct BlendTest : ::testing::Test
    {
        // Must be declared before scratch, which is built from its folder; members are destroyed
        // in reverse order, so the folder also outlives the scratch space.
        test::TempFolder temp;
        ScratchSpace scratch { temp.get() };
    };

    //==============================================================================
    TEST (BlendSettings, LengthInFrames)
    {
        struct Case { BlendSettings settings; double rate; int64 frames; };

        // Milliseconds times rate over 1000, rounded to the nearest frame. Disabled, negative and
        // NaN settings all come out as 0, so callers can treat 0 as "do not blend" without
        // checking the settings themselves.
        const Case cases[] = {
            { { true, 100.0, {} }, 48000.0, 4800 },
            { { true, 100.0, {} }, 44100.0, 4410 },
            { { true, 0.0625, {} }, 48000.0, 3 },       // 3.0
            { { true, 0.05208, {} }, 48000.0, 2 },      // 2.49984
            { { true, 0.0521, {} }, 48000.0, 3 },       // 2.5008
            { { false, 100.0, {} }, 48000.0, 0 },
            { { true, -5.0, {} }, 48000.0, 0 },
            { { true, std::nan (""), {} }, 48000.0, 0 },
        };

        for (auto& c : cases)
            EXPECT_EQ (c.settings.getLengthInFrames (c.rate), c.frames) << c.settings.lengthMs;

        // Pins the defaults, since code that default-constructs the settings gets a 100 ms linear
        // blend that is switched on.
        EXPECT_EQ (BlendSettings {}, (BlendSettings { true, 100.0, BlendSettings::Shape::linear }));
    }

    //==============================================================================
    TEST_F (BlendTest, CrossfadeGainsFollowTheShape)
    {
        // Fading between constant 1 and silence makes each output sample equal to the gain applied
        // at that frame.
        const auto one = constantList (2, 1000, 1.0f);
        const auto none = EditList::silence (2, 48000.0, 1000);

        struct Case { BlendSettings::Shape shape; const EditList* from; const EditList* to; float atHalf; float atQuarter; };
        // Frames 200 and 100 of 400 give t = 0.5 and 0.25. Equal power uses sqrt (1 - t) going out
        // and sqrt (t) coming in, so at a quarter the gains are sqrt (0.75) and 0.5, and their
        // squares add up to 1. The track envelopes further down follow a cosine and sine instead.
        const Case cases[] = {
            { BlendSettings::Shape::linear, &one, &none, 0.5f, 0.75f },
            { BlendSettings::Shape::linear, &none, &one, 0.5f, 0.25f },
            { BlendSettings::Shape::equalPower, &one, &none, std::sqrt (0.5f), std::sqrt (0.75f) },
            { BlendSettings::Shape::equalPower, &none, &one, std::sqrt (0.5f), 0.5f },
        };

        for (auto& c : cases)
        {
            const auto fade = Blend::renderCrossfade (*c.from, 0, *c.to, 0, 400, c.shape, scratch);
            ASSERT_TRUE (fade.has_value());
            ASSERT_EQ (fade->getLength(), 400);
            ASSERT_EQ (fade->getNumChannels(), 2);

            const auto samples = test::readAll (*fade);

            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_NEAR (samples.getSample (ch, 200), c.atHalf, 1.0e-6f);
                EXPECT_NEAR (samples.getSample (ch, 100), c.atQuarter, 1.0e-6f);
            }
        }
    }

    TEST_F (BlendTest, CrossfadeReadsFromBothStartsAcrossChunks)
    {
        // Longer than one 65536-frame chunk, so the second chunk must keep both positions.
        const int64 length = 70000;
        // Both ramps reach past the last frame read: 5000 + 70000 is 75000 of 80000, and 10000 +
        // 70000 is 80000 of 90000.
        const auto from = test::makeRampList (1, 80000);
        const auto to = test::makeRampList (1, 90000);
        const auto fade = Blend::renderCrossfade (from, 5000, to, 10000, length, BlendSettings::Shape::linear, scratch);

        ASSERT_TRUE (fade.has_value());
        ASSERT_EQ (fade->getLength(), length);
        const auto samples = test::readAll (*fade);

        // Frames 65535 and 65536 sit on either side of the chunk boundary, where a restarted read
        // position or a restarted fade would show as a jump.
        for (int64 k : { (int64) 0, (int64) 1, (int64) 65535, (int64) 65536, (int64) 69999 })
        {
            // The fade position runs over the whole length, not over one chunk. At k = 65536, t is
            // about 0.936, and mixing 70536 with 75536 gives about 75217. Floats that large are
            // 1/128 apart, hence the tolerance of 0.01.
            const double t = (double) k / (double) length;
            const double expected = (5000.0 + (double) k) * (1.0 - t) + (10000.0 + (double) k) * t;
            EXPECT_NEAR (samples.getSample (0, (int) k), expected, 0.01) << k;
        }
    }

    TEST_F (BlendTest, CrossfadeOfNothingIsEmptyAndChannelsToLacksAreSilent)
    {
        const auto stereo = constantList (2, 100, 1.0f);
        const auto mono = constantList (1, 100, 1.0f);

        // A zero-length fade is a success with an empty list, distinct from the empty optional
        // that reports a failure. The channel count comes from the first list, even when the
        // second has fewer.
        const auto empty = Blend::renderCrossfade (stereo, 0, mono, 0, 0, BlendSettings::Shape::linear, scratch);
        ASSERT_TRUE (empty.has_value());
        EXPECT_TRUE (empty->isEmpty());
        EXPECT_EQ (empty->getNumChannels(), 2);

        const auto fade = Blend::renderCrossfade (stereo, 0, mono, 0, 100, BlendSettings::Shape::linear, scratch);
        ASSERT_TRUE (fade.has_value());
        const auto samples = test::readAll (*fade);
        // At frame 99 of 100, t = 0.99. Channel 0 mixes 1 with 1 and stays at 1; channel 1 has no
        // partner in the mono list, so what is left is 1 * 0.01.
        EXPECT_NEAR (samples.getSample (0, 99), 1.0f, 1.0e-6f);
        EXPECT_NEAR (samples.getSample (1, 99), 0.01f, 1.0e-6f);   // fading into silence
    }

    //==============================================================================
    TEST_F (BlendTest, ReplacementGetsCrossfadedHeadAndTail)
    {
        const auto audio = test::makeRampList (1, 30000);
        const auto replacement = constantList (1, 10000, -1.0f);
        const Range range { 10000, 20000 };

        const auto blended = Blend::blendReplacement (audio, range, replacement, blendOf (100.0), scratch);
        ASSERT_TRUE (blended.has_value());
        ASSERT_EQ (blended->getLength(), 10000);

        const auto samples = test::readAll (*blended);
        // The head fade covers 0..4800 of the result and the tail 5200..10000, which leaves 400
        // frames of plain replacement between them.
        const int c = 4800;

        for (int k : { 0, 1, 2400, 4799 })  // head: the old audio at the range start into the replacement
        {
            // Halfway, at k = 2400, old frame 12400 and the replacement's -1 mix to 6199.5.
            const double t = k / (double) c;
            EXPECT_NEAR (samples.getSample (0, k), (10000.0 + k) * (1.0 - t) - t, 0.01) << k;
        }

        EXPECT_EQ (samples.getSample (0, 4800), -1.0f);
        EXPECT_EQ (samples.getSample (0, 5199), -1.0f);

        for (int k : { 0, 2400, 4799 })     // tail: the replacement into the audio before the range end
        {
            // Result frame 5200 stands where old frame 15200 was, as the range starts at 10000.
            // The old audio therefore fades in at its own position and runs on without a jump into
            // frame 20000, the first one after the range.
            const double t = k / (double) c;
            EXPECT_NEAR (samples.getSample (0, 5200 + k), -(1.0 - t) + (15200.0 + k) * t, 0.01) << k;
        }

        // Only the seams are new audio: the middle still refers to the replacement's store.
        const auto middle = blended->extract ({ 4800, 5200 });
        // One segment in the same workspace means that the middle was neither copied nor rendered,
        // so the cost of a blend depends on the fades and not on the length of the paste.
        ASSERT_EQ (middle.getNumSegments(), 1);
        EXPECT_EQ (middle.getSegments()[0].workspace, replacement.getSegments()[0].workspace);
    }

    TEST_F (BlendTest, ReplacementSeamsJoinASine)
    {
        // A 660 Hz sine starting at its peak put in the middle of a 440 Hz sine: unblended,
        // the seam jumps; blended, no step is larger than the sines' own.
        const auto audio = sineList (20000, 440.0, 0.0);
        // Starting at the peak puts a sample of 0.5 next to an old one that is close to zero at
        // frame 5017.
        const auto replacement = sineList (10000, 660.0, juce::MathConstants<double>::halfPi);
        const Range range { 5017, 15017 };
        // The steeper of the two sines sets the limit. A linear fade adds little to it: its gains
        // move by 1/4800 per frame, and the two signals differ by at most 1.
        const float sineStep = 0.5f * (float) (juce::MathConstants<double>::twoPi * 660.0 / 48000.0);

        // Makes sure that the plain join really jumps; without that, passing the limits below
        // would prove nothing.
        ASSERT_GT (largestStep (audio.replace (range, replacement)), 0.2f);

        for (auto shape : { BlendSettings::Shape::linear, BlendSettings::Shape::equalPower })
        {
            const auto blended = Blend::blendReplacement (audio, range, replacement, blendOf (100.0, shape), scratch);
            ASSERT_TRUE (blended.has_value());
            EXPECT_EQ (blended->getLength(), replacement.getLength());

            const auto result = audio.replace (range, *blended);
            EXPECT_EQ (result.getLength(), audio.getLength());
            // Equal-power gains add up to more than 1 mid-fade, so their bound is looser.
            EXPECT_LT (largestStep (result), sineStep * (shape == BlendSettings::Shape::linear ? 1.1f : 1.5f)) << (int) shape;
        }
    }

    TEST_F (BlendTest, ReplacementSeamsThatDoNotFit)
    {
        const auto audio = test::makeRampList (1, 30000);

        // head and tail say which seams are expected to be blended, and c is the fade length in
        // frames, which the checks below use just for a blended tail.
        struct Case { int64 replacementLength; Range range; bool head; bool tail; int64 c; };
        // The fade length is the smallest of the 4800 frames asked for, half the replacement
        // rounded down, and the length of the range. A replacement of 3 frames gives 3 / 2 = 1 and
        // one of 1 frame gives 0; 10000 frames over a range of 4000 gives 4000. The cap at half
        // keeps the head and tail from overlapping, and the cap at the range keeps the fade from
        // reading old audio outside it.
        const Case cases[] = {
            { 3, { 100, 103 }, true, true, 1 },             // c lowered to half the replacement
            { 1, { 100, 101 }, false, false, 0 },           // too short to blend at all
            { 10000, { 0, 10000 }, false, true, 4800 },     // nothing precedes frame 0: no head seam
            { 30000, { 0, 30000 }, false, false, 4800 },    // the whole file is replaced exactly
            { 10000, { 20000, 30000 }, true, false, 4800 }, // nothing follows the end
            { 10000, { 26000, 30000 }, true, false, 4000 }, // no longer than the range it fades from
            { 10000, { 5000, 5010 }, true, true, 10 },      // nor for a paste over a few frames
            { 10000, { 5000, 5000 }, false, false, 0 },     // an insert replaces nothing to fade from
        };

        for (auto& c : cases)
        {
            const auto replacement = constantList (1, (int) c.replacementLength, -1.0f);
            const auto blended = Blend::blendReplacement (audio, c.range, replacement, blendOf (100.0), scratch);
            ASSERT_TRUE (blended.has_value());
            ASSERT_EQ (blended->getLength(), c.replacementLength);

            const auto samples = test::readAll (*blended);
            const auto last = (int) c.replacementLength - 1;
            // The first frame of a blended head is the old audio; of a blended tail, the last
            // frame is nearly the old audio just before the range end.
            EXPECT_EQ (samples.getSample (0, 0), c.head ? (float) c.range.getStart() : -1.0f) << c.range.getStart();

            if (c.tail)
            {
                // With c = 4800 the last frame is 4799/4800 old audio. With c = 1 it has t = 0, so
                // it is still the replacement's -1 although the tail counts as blended.
                const double t = (double) (c.c - 1) / (double) c.c;
                EXPECT_NEAR (samples.getSample (0, last), -(1.0 - t) + (double) (c.range.getEnd() - 1) * t, 0.01);
            }
            else
            {
                EXPECT_EQ (samples.getSample (0, last), -1.0f);
            }
        }
    }

    TEST_F (BlendTest, ReplacementLeftAloneWhenOffOrOfAnotherChannelCount)
    {
        const auto audio = test::makeRampList (1, 30000);
        const auto stereo = constantList (2, 10000, -1.0f);
        const auto mono = constantList (1, 10000, -1.0f);

        // Audio and replacement must have the same number of channels to be blended. In both cases
        // the replacement comes back as it was rather than as an empty optional, so a caller can
        // use the result without a special case.
        EXPECT_EQ (Blend::blendReplacement (audio, { 1000, 11000 }, stereo, blendOf (100.0), scratch), stereo);
        EXPECT_EQ (Blend::blendReplacement (audio, { 1000, 11000 }, mono, BlendSettings { false, 100.0, {} }, scratch), mono);
    }

    //==============================================================================
    TEST_F (BlendTest, EraseCentresTheCrossfadeOnTheSeam)
    {
        const auto audio = test::makeRampList (1, 30000);
        // The seam falls at 10000, so the fade covers 7600..12400 of the result. The outgoing side
        // reads on for 2400 frames into the erased range, and the incoming side starts 2400 frames
        // before its end, at 12600.
        const auto erased = Blend::blendedErase (audio, { 10000, 15000 }, blendOf (100.0), scratch);
        ASSERT_TRUE (erased.has_value());
        ASSERT_EQ (erased->getLength(), 25000);

        const auto samples = test::readAll (*erased);
        EXPECT_EQ (samples.getSample (0, 7599), 7599.0f);     // untouched before the fade
        // Past the fade each frame comes from 5000 frames later in the old audio: 12400 + 5000 =
        // 17400.
        EXPECT_EQ (samples.getSample (0, 12400), 17400.0f);   // and after it

        for (int k : { 0, 2400, 4799 })
        {
            // At k = 2400 the two sides stand exactly at the edges of the erased range, 10000 and
            // 15000, and mix to 12500.
            const double t = k / 4800.0;
            EXPECT_NEAR (samples.getSample (0, 7600 + k), (7600.0 + k) * (1.0 - t) + (12600.0 + k) * t, 0.01) << k;
        }
    }

    TEST_F (BlendTest, EraseSeamJoinsASine)
    {
        // 1234 frames are not a whole number of periods, so the plain cut jumps.
        const auto audio = sineList (20000, 440.0, 0.0);
        // At 440 Hz these 1234 frames are about 11.3 periods, so the phases on the two sides of
        // the cut do not match.
        const Range range { 8000, 9234 };
        const float sineStep = 0.5f * (float) (juce::MathConstants<double>::twoPi * 440.0 / 48000.0);

        ASSERT_GT (largestStep (audio.erase (range)), 0.2f);

        for (auto shape : { BlendSettings::Shape::linear, BlendSettings::Shape::equalPower })
        {
            const auto erased = Blend::blendedErase (audio, range, blendOf (100.0, shape), scratch);
            ASSERT_TRUE (erased.has_value());
            // The fade overlays audio from both sides of the cut instead of adding frames, so a
            // blended erase is exactly as long as a plain one.
            EXPECT_EQ (erased->getLength(), audio.getLength() - range.getLength());
            EXPECT_LT (largestStep (*erased), sineStep * (shape == BlendSettings::Shape::linear ? 1.1f : 1.5f)) << (int) shape;
        }
    }

    TEST_F (BlendTest, EraseWithoutRoomOrWithTinyFadesIsAPlainErase)
    {
        const auto audio = test::makeRampList (1, 30000);

        struct Case { Range range; double ms; bool blended; };
        // The fade takes half its length either side of the seam, rounded down: 0.0625 ms is 3
        // frames and leaves one per side, while 0.0208 ms is 1 frame and leaves none. Without room
        // on both sides there is no fade at all, not a one-sided one.
        const Case cases[] = {
            { { 0, 100 }, 100.0, false },           // needs 2400 frames before the seam
            { { 29000, 30000 }, 100.0, false },     // and 2400 after it
            { { 1000, 1000 }, 100.0, false },       // nothing erased
            { { 1000, 2000 }, 0.0625, true },       // C = 3 blends two frames
            { { 1000, 2000 }, 0.0208, false },      // C = 1 blends nothing
            { { -50, 2500 }, 0.0625, false },       // clamped to a start at 0
        };

        for (auto& c : cases)
        {
            const auto erased = Blend::blendedErase (audio, c.range, blendOf (c.ms), scratch);
            ASSERT_TRUE (erased.has_value());

            const auto plain = audio.erase (c.range);
            // A blended result must differ from the plain erase and an unblended one must equal
            // it, so this catches a missing fade as well as an unwanted one.
            EXPECT_EQ (*erased == plain, ! c.blended) << c.range.getStart() << " " << c.ms;
            EXPECT_EQ (erased->getLength(), plain.getLength());
        }

        // With C = 3 the two frames around the seam are the fade, the rest is plain.
        const auto erased = Blend::blendedErase (audio, { 1000, 2000 }, blendOf (0.0625), scratch);
        const auto samples = test::readAll (*erased);
        EXPECT_EQ (samples.getSample (0, 998), 998.0f);
        EXPECT_NEAR (samples.getSample (0, 999), 999.0f, 0.01);             // t = 0
        // Second of two frames, so t = 0.5: the outgoing side has reached 1000, the first erased
        // frame, and the incoming side 2000, the first kept one, which gives 1500.
        EXPECT_NEAR (samples.getSample (0, 1000), 0.5 * 1000.0 + 0.5 * 2000.0, 0.01);
        EXPECT_EQ (samples.getSample (0, 1001), 2001.0f);

        // A delete shorter than half the crossfade fades over its own length either side, so
        // the kept audio is never mixed with itself shifted by the few frames erased.
        const auto shortErase = Blend::blendedErase (audio, { 10000, 10010 }, blendOf (100.0), scratch);
        ASSERT_TRUE (shortErase.has_value());
        const auto shortSamples = test::readAll (*shortErase);
        // Erasing 10 frames limits the fade to 10 either side, 9990..10010. Frame 9989 is the last
        // plain one before it, and 10010 the first after it, read from 10 frames later.
        EXPECT_EQ (shortSamples.getSample (0, 9989), 9989.0f);
        EXPECT_NEAR (shortSamples.getSample (0, 10000), 0.5 * 10000.0 + 0.5 * 10010.0, 0.01);
        EXPECT_EQ (shortSamples.getSample (0, 10010), 10020.0f);
    }

    TEST_F (BlendTest, FailedScratchGivesNothing)
    {
        // A folder below a plain file can never be made.
        const auto blocker = temp.file ("file");
        // The file has to exist first, since it is what stops a folder of that name from being
        // made.
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        ScratchSpace broken { blocker.getChildFile ("scratch") };

        const auto audio = test::makeRampList (1, 30000);
        const auto replacement = constantList (1, 10000, -1.0f);

        // The failure shows up as an empty optional from each call, not when the scratch space is
        // constructed.
        EXPECT_FALSE (Blend::renderCrossfade (audio, 0, audio, 0, 10, BlendSettings::Shape::linear, broken).has_value());
        EXPECT_FALSE (Blend::blendReplacement (audio, { 10000, 20000 }, replacement, blendOf (100.0), broken).has_value());
        EXPECT_FALSE (Blend::blendedErase (audio, { 10000, 20000 }, blendOf (100.0), broken).has_value());

        // Nothing to render needs no scratch.
        EXPECT_TRUE (Blend::blendedErase (audio, { 0, 100 }, blendOf (100.0), broken).has_value());
    }

    //==============================================================================
    struct LinkedTracksTest : ::testing::Test
    {
        // Track 1 plays 0..5000, track 2 plays 4000..10000: they overlap over 4000..5000.
        DocumentState state = makeState ({ 0, 5000 }, { 4000, 10000 });

        // Pads the block with silence to 10000 frames, so both tracks are as long as the main
        // audio whatever their block. The fades are expected where the blocks overlap, so the
        // padding must not count as sound.
        static EditList trackAudio (Range block)
        {
            EditList list (1, 48000.0);
            list.append (EditList::silence (1, 48000.0, block.getStart()));
            list.append (constantList (1, (int) block.getLength(), 0.5f));
            list.append (EditList::silence (1, 48000.0, 10000 - block.getEnd()));
            return list;
        }

        static DocumentState makeState (Range first, Range second)
        {
            DocumentState s (EditList::silence (1, 48000.0, 10000), {});
            s.tracks.push_back ({ 1, "One", trackAudio (first), {} });
            s.tracks.push_back ({ 2, "Two", trackAudio (second), {} });
            s.nextTrackId = 3;
            // The link holds track ids, not positions in the track list, and nextTrackId stays
            // above both ids.
            s.crossfadeLink = std::make_pair (1, 2);
            return s;
        }

        const std::vector<Breakpoint>& volumeOf (int track) const
        {
            // Using at() throws when a track has no automation, so a missing envelope fails the
            // test instead of being read as an empty one.
            return state.automation.bySource.at (track).volume.points;
        }
    };

    TEST_F (LinkedTracksTest, EarlierTrackFadesOutLaterFadesIn)
    {
        applyCrossfades (state);

        const auto& out = volumeOf (1);
        // The overlap of 1000 frames is drawn in eight steps of 125: eight curve points from 4000
        // to 4875, then two points at 5000, the first ending the fade and the second putting the
        // volume back to 0 dB.
        ASSERT_EQ (out.size(), 10u);
        EXPECT_EQ (out[0], (Breakpoint { 4000, 0.0f }));

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (out[(size_t) i].position, 4000 + 125 * i);

        // Point 4 is halfway through, where the gain cos (pi / 4) is 20 log10 (0.7071), about
        // -3.01 dB.
        EXPECT_NEAR (out[4].value, -3.0103f, 1.0e-3f);      // cos (pi / 4)
        EXPECT_NEAR (out[7].value, -14.1953f, 1.0e-3f);     // cos (7 pi / 16)
        // The gain reaches zero here, which has no finite level in decibels, so the envelope
        // bottoms out at -60.
        EXPECT_EQ (out[8], (Breakpoint { 5000, -60.0f }));
        EXPECT_EQ (out[9], (Breakpoint { 5000, 0.0f }));

        // The mirror image: the doubled point is at the start, dropping from 0 to -60 dB at 4000,
        // and the curve then climbs back to 0 at 5000. The curve points are therefore one index
        // later than in the fade-out, with point 2 at 1/8 and point 5 at 4/8.
        const auto& in = volumeOf (2);
        ASSERT_EQ (in.size(), 10u);
        EXPECT_EQ (in[0], (Breakpoint { 4000, 0.0f }));
        EXPECT_EQ (in[1], (Breakpoint { 4000, -60.0f }));
        EXPECT_EQ (in[2].position, 4125);
        EXPECT_NEAR (in[2].value, -14.1953f, 1.0e-3f);      // sin (pi / 16)
        EXPECT_NEAR (in[5].value, -3.0103f, 1.0e-3f);
        EXPECT_EQ (in[9], (Breakpoint { 5000, 0.0f }));

        // Steps are read from the first point before and the last at a position.
        const auto& a = state.automation.bySource.at (1).volume;
        // Before its first point the envelope holds that point's value, and at 5000 the second of
        // the two points applies, so the track is back at full volume once the fade is over.
        EXPECT_FLOAT_EQ (a.getValueAt (3999), 0.0f);
        EXPECT_FLOAT_EQ (a.getValueAt (5000), 0.0f);
        const auto& b = state.automation.bySource.at (2).volume;
        EXPECT_FLOAT_EQ (b.getValueAt (3999), 0.0f);
        EXPECT_FLOAT_EQ (b.getValueAt (4000), -60.0f);
    }

    TEST_F (LinkedTracksTest, LinearFadesAndTheLaterTrackFirst)
    {
        // Swapping the blocks while the link stays (1, 2) shows that the roles follow the position
        // of the audio, not the order in the link.
        state = makeState ({ 4000, 10000 }, { 0, 5000 });
        state.linearCrossfades = true;
        applyCrossfades (state);

        const auto& in = volumeOf (1);      // the first track is the later one now
        ASSERT_EQ (in.size(), 10u);
        EXPECT_NEAR (in[2].value, -18.0618f, 1.0e-3f);      // 20 log10 (1/8)
        EXPECT_NEAR (in[5].value, -6.0206f, 1.0e-3f);

        const auto& out = volumeOf (2);
        ASSERT_EQ (out.size(), 10u);
        // Point 7 is at 7/8 of the fade, so the linear gain going out is 1/8, the same level as
        // the incoming track at 1/8.
        EXPECT_NEAR (out[7].value, -18.0618f, 1.0e-3f);
        EXPECT_EQ (out[8], (Breakpoint { 5000, -60.0f }));
    }

    TEST_F (LinkedTracksTest, ContainedBlocksDoNotFadeAndStaleEnvelopesGo)
    {
        // The second block lies wholly inside the first, so neither track hands over to the other
        // and there is no fade to write.
        state = makeState ({ 1000, 9000 }, { 3000, 6000 });
        // While the link is valid, applyCrossfades owns the volume envelopes of both tracks, so
        // points drawn by hand are cleared too.
        state.automation.bySource[1].volume = Envelope ({ { 10, -6.0f } });     // drawn by hand
        state.automation.bySource[2].volume = Envelope ({ { 10, -6.0f } });
        state.automation.bySource[2].pan = Envelope ({ { 10, 0.5f } });
        applyCrossfades (state);

        // Track 1 had nothing but a volume envelope, so its whole entry goes; track 2 still has
        // pan, so its entry stays with the volume emptied.
        EXPECT_EQ (state.automation.bySource.count (1), 0u);
        ASSERT_EQ (state.automation.bySource.count (2), 1u);
        EXPECT_TRUE (state.automation.bySource.at (2).volume.isEmpty());
        EXPECT_FALSE (state.automation.bySource.at (2).pan.isEmpty());
        // The link survives, so a later call can write fades once the blocks overlap again.
        EXPECT_TRUE (state.crossfadeLink.has_value());
    }

    TEST_F (LinkedTracksTest, ALinkToAMissingTrackIsClearedAndEnvelopesStay)
    {
        // Runs once with a valid link, so there are envelopes in place that the cases below could
        // wrongly remove.
        applyCrossfades (state);
        const auto written = state.automation;

        struct Case { std::pair<int, int> link; bool removeSecond; };
        // The second track unknown, the first unknown, a track linked to itself, and a linked
        // track that has since been removed.
        const Case cases[] = { { { 1, 7 }, false }, { { 7, 2 }, false }, { { 1, 1 }, false }, { { 1, 2 }, true } };

        for (auto& c : cases)
        {
            auto s = state;
            s.crossfadeLink = c.link;

            if (c.removeSecond)
                s.tracks.pop_back();

            applyCrossfades (s);
            EXPECT_FALSE (s.crossfadeLink.has_value()) << c.link.first << " " << c.link.second;
            EXPECT_EQ (s.automation, written);
        }

        // The second block is moved so that nothing overlaps. With a link that would clear the
        // envelopes, as in the contained case above; without one they are left as ordinary
        // automation.
        auto unlinked = state;
        unlinked.crossfadeLink.reset();
        unlinked.tracks[1].audio = trackAudio ({ 6000, 10000 });
        applyCrossfades (unlinked);
        EXPECT_EQ (unlinked.automation, written);
    }
}
}
