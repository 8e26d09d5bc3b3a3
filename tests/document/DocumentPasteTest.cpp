/*
 * Checks what a document does with a clip that is pasted, inserted, put in place of old audio or
 * recorded, and how it takes a new sample rate. The document's audio starts as ramps of positive
 * values, clips hold negative ones and padding is zero, so reading one sample tells which frame of
 * which source landed there. The tracks or channels chosen before a call steer the result: with no
 * choice a paste cuts the whole timeline, with a choice it overwrites only the chosen parts and
 * pads the rest. Channel counts that differ go through a converter, which PasteDocument supplies
 * and counts.
 */
#include "DocumentTestSupport.h"
#include "document/DocumentEdits.h"
#include "document/SourceKey.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using test::makeState;
    using test::sampleAt;
    using test::rampValue;
    using test::markerPositions;
    using test::withMarkers;

    /** A document attached to scratch space with a converter that counts its calls: clip
        channel i goes to channel i, the last one feeding the rest. */
    struct PasteDocument : test::AttachedDocument
    {
        // The converter set here captures this, so a PasteDocument has to stay where it was built:
        // in a copied or moved one the converter would still count on the first object.
        explicit PasteDocument (DocumentState state) : AttachedDocument (std::move (state))
        {
            document.blendSettings.enabled = false;   // exact frames at the seams
            document.channelConverter = [this] (const EditList& audio, int channels, ScratchSpace& space) -> std::optional<EditList>
            {
                // Counted before the failure check, so a refused conversion counts as a call too.
                ++conversions;
                if (failConversions)
                    return std::nullopt;
                // Names every target channel, so the merge writes them all and none keeps the
                // silent base.
                std::vector<int> all;
                for (int c = 0; c < channels; ++c)
                    all.push_back (c);
                // The silent base has the target's channel count but the clip's own rate and
                // length, so the merge covers it from end to end. A stereo clip merged to one
                // channel keeps only its channel 0; a mono clip fills both channels of a stereo
                // target.
                return mergeChannels (EditList::silence (channels, audio.getSampleRate(), audio.getLength()),
                                      { 0, audio.getLength() }, all, audio, space, {});
            };
        }

        int conversions = 0;
        bool failConversions = false;
    };

    /** A clip whose channel c, frame i holds -(c x 1000 + i + 1), with a marker at 10 and a label at 20..30. */
    Clip makeClip (int channels, int length)
    {
        // The values are negative so they can't be taken for a ramp, and the + 1 keeps frame 0
        // apart from silence. Channels stay distinct up to 1000 frames: channel 1 starts at -1001,
        // right after channel 0's frame 999 at -1000.
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, -(float) (c * 1000 + i + 1));
        Clip clip;
        clip.audio = test::makeEditList (std::move (b));
        clip.markers.addMarker (10, "clip", true);
        clip.annotations.addLane ("Labels", AnnotationLane::Kind::labels, { { { 20, 30 }, "word" } }, 0);
        return clip;
    }

    // Must follow the formula in makeClip, since the tests compare against it. Frame 99 of channel
    // 1 gives -(1000 + 99 + 1) = -1100.
    float clipValue (int channel, juce::int64 frame) { return -(float) (channel * 1000 + frame + 1); }

    // With nothing chosen, the range is cut out of the main audio and the track alike and the
    // clip's length put in its place, so both stay equally long: 5000 - 500 + 100 = 4600.
    TEST (DocumentPaste, WithoutAChoiceReplacesTheRangeEverywhere)
    {
        PasteDocument d (withMarkers (makeState (2, 5000, { 1 }), { 500, 1200, 2000 }));
        juce::String error;
        ASSERT_TRUE (d.document.paste (makeClip (2, 100), { 1000, 1500 }, "Paste", false, error)) << error;

        const auto state = d.document.getState();
        EXPECT_EQ (state->audio.getLength(), 4600);
        EXPECT_EQ (state->tracks[0].audio.getLength(), 4600);
        EXPECT_EQ (sampleAt (state->audio, 1, 1000), clipValue (1, 0));
        EXPECT_EQ (sampleAt (state->audio, 0, 1099), clipValue (0, 99));
        // The first frame after the clip is the one that followed the cut range: 1100 holds what
        // was at 1500.
        EXPECT_EQ (sampleAt (state->audio, 0, 1100), rampValue (0, 1500));
        EXPECT_EQ (sampleAt (state->tracks[0].audio, 0, 1050), 0.0f);
        EXPECT_EQ (sampleAt (state->tracks[0].audio, 0, 1100), rampValue (0, 1500));
        // The marker at 500 lies before the range and stays, 1200 lies inside it and goes, and
        // 2000 moves back by 400 to 1600. The clip's own marker at 10 lands at 1000 + 10.
        EXPECT_EQ (markerPositions (d.document), (std::vector<juce::int64> { 500, 1010, 1600 }));
        ASSERT_EQ (state->annotations.lanes.size(), 1u);
        EXPECT_EQ (state->annotations.lanes[0].items[0].range, Range (1020, 1030));
        EXPECT_EQ (d.document.getSelection(), Range (1000, 1100));
        EXPECT_EQ (d.conversions, 0);   // the untargeted mono track gets silence, nothing converted

        // An empty clip over a selection deletes it everywhere.
        ASSERT_TRUE (d.document.paste (Clip { EditList (2, 48000.0), {}, {} }, { 0, 600 }, "Paste", false, error));
        // Only the cut is left when the clip has no frames: 4600 - 600 = 4000.
        EXPECT_EQ (d.document.getState()->audio.getLength(), 4000);
        EXPECT_EQ (d.document.getState()->tracks[0].audio.getLength(), 4000);
    }

    TEST (DocumentPaste, InsertIntoChosenTracksConvertsEachChannelCountOnce)
    {
        // Track numbers in a selection count from 1, while the tracks vector counts from 0. Tracks
        // 1 and 2 are the mono ones, tracks[0] and tracks[1]; the stereo third track is left out
        // of the choice.
        PasteDocument d (withMarkers (makeState (2, 1000, { 1, 1, 2 }), { 600 }));
        d.document.setSelectedTracks ({ 1, 2 });
        juce::String error;
        ASSERT_TRUE (d.document.paste (makeClip (2, 100), { 300, 300 }, "Insert", true, error)) << error;

        const auto state = d.document.getState();
        // Both chosen tracks need the stereo clip as mono, and they share one converted copy. A
        // second call would mean that the work is done per track instead of per channel count.
        EXPECT_EQ (d.conversions, 1);
        for (int t = 0; t < 2; ++t)
        {
            EXPECT_EQ (sampleAt (state->tracks[(size_t) t].audio, 0, 300), clipValue (0, 0));
            EXPECT_EQ (sampleAt (state->tracks[(size_t) t].audio, 0, 400), rampValue (0, 300));
        }
        // Sources outside the choice get 100 frames of silence at the insert point, which keeps
        // them in step with the chosen tracks.
        EXPECT_EQ (sampleAt (state->audio, 1, 350), 0.0f);
        EXPECT_EQ (sampleAt (state->tracks[2].audio, 1, 350), 0.0f);
        EXPECT_EQ (state->audio.getLength(), 1100);
        // An insert opens the timeline, so the old marker moves from 600 to 700 and the clip's
        // marker comes in at 300 + 10.
        EXPECT_EQ (markerPositions (d.document), (std::vector<juce::int64> { 310, 700 }));   // the clip's marker arrives
    }

    // The selection is 50 frames long but the clip is 100, and the clip's length decides: frames
    // 950 to 1050 of track 2 are overwritten, 50 of them past the old end.
    TEST (DocumentPaste, OverwritingAChosenTrackGrowsTheDocumentAndMovesNothing)
    {
        PasteDocument d (withMarkers (makeState (2, 1000, { 2, 2 }), { 980 }));
        d.document.setSelectedTracks ({ 2 });
        juce::String error;
        ASSERT_TRUE (d.document.paste (makeClip (2, 100), { 950, 1000 }, "Paste", false, error)) << error;

        const auto state = d.document.getState();
        EXPECT_EQ (state->audio.getLength(), 1050);
        // Every track must reach the new end, chosen or not, or the sources would differ in
        // length.
        for (auto& t : state->tracks)
            EXPECT_EQ (t.audio.getLength(), 1050);
        EXPECT_EQ (sampleAt (state->tracks[1].audio, 1, 1049), clipValue (1, 99));
        EXPECT_EQ (sampleAt (state->tracks[0].audio, 1, 960), rampValue (1, 960));
        EXPECT_EQ (sampleAt (state->audio, 0, 1020), 0.0f);
        // Overwriting a chosen track leaves the timeline as it was. The marker at 980 stays
        // although it lies in the written range, and the clip's own marker, which would land at
        // 960, is not added.
        EXPECT_EQ (markerPositions (d.document), (std::vector<juce::int64> { 980 }));
        EXPECT_EQ (d.document.getSelection(), Range (950, 1050));
    }

    TEST (DocumentPaste, ChosenChannelsLeaveTheOthersUntouched)
    {
        // Insert: the chosen channel carries the clip, the others and every track silence.
        PasteDocument d (makeState (2, 1000, { 1 }));
        // Channel 1 of the main audio is the only target. The mono clip matches a choice of one
        // channel, so its channel 0 goes there.
        d.document.setSelectedChannels ({ 1 }, SourceKey::mainAudio);
        juce::String error;
        ASSERT_TRUE (d.document.paste (makeClip (1, 100), { 200, 200 }, "Insert", true, error)) << error;
        auto state = d.document.getState();
        EXPECT_EQ (state->audio.getLength(), 1100);
        EXPECT_EQ (sampleAt (state->audio, 1, 250), clipValue (0, 50));
        EXPECT_EQ (sampleAt (state->audio, 0, 250), 0.0f);
        EXPECT_EQ (sampleAt (state->audio, 0, 300), rampValue (0, 200));
        EXPECT_EQ (sampleAt (state->tracks[0].audio, 0, 250), 0.0f);

        // Inserting over a selection overwrites from its start for the clip's length, cut at the end.
        ASSERT_TRUE (d.document.paste (makeClip (1, 100), { 1050, 1060 }, "Insert", true, error)) << error;
        // The state is fetched again after an edit, because the pointer taken earlier still shows
        // the document before it.
        state = d.document.getState();
        EXPECT_EQ (state->audio.getLength(), 1100);
        // Only the clip's first 50 frames fit between 1050 and the end at 1100, so the last frame
        // holds clip frame 49.
        EXPECT_EQ (sampleAt (state->audio, 1, 1099), clipValue (0, 49));
        EXPECT_EQ (sampleAt (state->audio, 0, 1099), rampValue (0, 999));
        EXPECT_EQ (d.document.getSelection(), Range (1050, 1100));

        // Paste overwrites the clip's full length, growing the document.
        ASSERT_TRUE (d.document.paste (makeClip (1, 100), { 1050, 1060 }, "Paste", false, error)) << error;
        state = d.document.getState();
        // The same clip at the same place now runs on to 1050 + 100, so the document and its track
        // grow by 50 frames, silent in all but the chosen channel.
        EXPECT_EQ (state->audio.getLength(), 1150);
        EXPECT_EQ (state->tracks[0].audio.getLength(), 1150);
        EXPECT_EQ (sampleAt (state->audio, 1, 1149), clipValue (0, 99));
        EXPECT_EQ (sampleAt (state->audio, 0, 1099), rampValue (0, 999));
        EXPECT_EQ (sampleAt (state->audio, 0, 1120), 0.0f);
        EXPECT_EQ (d.document.getSelection(), Range (1050, 1150));
    }

    // A stereo clip aimed at a mono track needs a conversion. When that fails, the whole paste has
    // to be dropped, as the main audio would otherwise gain silence for a clip that never arrived.
    TEST (DocumentPaste, AFailedConversionPastesNothing)
    {
        PasteDocument d (makeState (2, 1000, { 1 }));
        d.failConversions = true;
        d.document.setSelectedTracks ({ 1 });
        const auto before = d.document.getState();
        juce::String error;
        EXPECT_FALSE (d.document.paste (makeClip (2, 100), { 0, 0 }, "Insert", true, error));
        EXPECT_TRUE (error.isNotEmpty());
        // Compares the state held before and after, so an edit that was made and then taken back
        // would be noticed as well.
        EXPECT_EQ (d.document.getState(), before);
        EXPECT_TRUE (d.document.getHistory().empty());

        // Without a converter the same paste is refused too; one of the same channel count is not.
        Document plain (makeState (2, 1000, { 1 }));
        // This document has no converter. The stereo clip is refused for the mono track, while the
        // mono clip needs no conversion and makes the document 1100 frames long.
        plain.setSelectedTracks ({ 1 });
        EXPECT_FALSE (plain.paste (makeClip (2, 100), { 0, 0 }, "Insert", true, error));
        EXPECT_TRUE (plain.getHistory().empty());
        EXPECT_TRUE (plain.paste (makeClip (1, 100), { 0, 0 }, "Insert", true, error));
        EXPECT_EQ (plain.getState()->audio.getLength(), 1100);
    }

    TEST (DocumentPaste, ReplaceAndRecordings)
    {
        PasteDocument d (makeState (2, 1000, { 2 }));
        juce::String error;
        // A start past the end is pulled back to the end, so this adds the clip at frame 1000 with
        // no gap before it.
        ASSERT_TRUE (d.document.replace (makeClip (2, 100), 5000, "Replace", error));
        EXPECT_EQ (d.document.getState()->audio.getLength(), 1100);
        EXPECT_EQ (sampleAt (d.document.getState()->audio, 0, 1000), clipValue (0, 0));

        ASSERT_TRUE (d.document.replace (makeClip (2, 100), 1050, "Replace", error));
        EXPECT_EQ (d.document.getState()->audio.getLength(), 1150);   // 50 replaced, 50 past the end
        EXPECT_EQ (sampleAt (d.document.getState()->audio, 0, 1149), clipValue (0, 99));

        // A recording with channels of a track chosen goes into the whole track.
        d.document.setSelectedChannels ({ 0 }, 1);
        // An empty selection marks the frame where the recording goes in.
        d.document.setSelection ({ 10, 10 });
        ASSERT_TRUE (d.document.insertRecording (makeClip (2, 100), "Record", error));
        const auto state = d.document.getState();
        // The choice of channel 0 in track 1 turns into a choice of track 1 itself, so both
        // channels of the recording are kept.
        EXPECT_TRUE (d.document.getSelectedChannels().empty());
        EXPECT_EQ (d.document.getSelectedTracks(), std::set<int> { 1 });
        EXPECT_EQ (sampleAt (state->tracks[0].audio, 1, 10), clipValue (1, 0));
        EXPECT_EQ (sampleAt (state->audio, 1, 10), 0.0f);
    }

    TEST (DocumentPaste, MarkersAlone)
    {
        PasteDocument d (withMarkers (makeState (1, 1000), { 100, 300 }));
        Clip clip;
        clip.markers.addMarker (5, "a", true);
        clip.markers.addMarker (50, "b", true);
        clip.markers.addRegion ({ 20, 80 }, "r");
        // The clip has no audio, so the document stays at 1000 frames and limits what comes in.
        // Marker a lands at 965, b would land at 1010 and is dropped, and the region 980 to 1040
        // is cut at 1000.
        d.document.pasteMarkers (clip, 960, "Paste Markers");
        const auto markersState = d.document.getState();
        const auto& markers = markersState->markers;
        EXPECT_EQ (markerPositions (d.document), (std::vector<juce::int64> { 100, 300, 965 }));
        ASSERT_EQ (markers.regions.size(), 1u);
        EXPECT_EQ (markers.regions[0].range, Range (980, 1000));

        // A clip without markers or regions adds no undo step.
        d.document.pasteMarkers (Clip(), 0, "Paste Markers");
        EXPECT_EQ (d.document.getHistory().size(), 1u);

        // Only the marker at 100 lies in the range, and it moves to 110. The next nudge finds
        // nothing between 500 and 600, returns false and leaves the history alone.
        EXPECT_TRUE (d.document.nudgeMarkers ({ 90, 110 }, 10, "Nudge"));
        EXPECT_EQ (markerPositions (d.document).front(), 110);
        EXPECT_FALSE (d.document.nudgeMarkers ({ 500, 600 }, 10, "Nudge"));
        EXPECT_EQ (d.document.getHistory().size(), 2u);
    }

    TEST (DocumentSampleRate, ModifyRelabelsWithoutMovingAFrame)
    {
        Document document (withMarkers (makeState (2, 1000, { 1 }), { 400 }));
        // Neither the rate the document already has nor a rate of zero may leave an undo step.
        document.modifySampleRate (48000.0);
        document.modifySampleRate (0.0);
        EXPECT_TRUE (document.getHistory().empty());

        document.modifySampleRate (24000.0);
        const auto state = document.getState();
        EXPECT_EQ (state->audio.getSampleRate(), 24000.0);
        EXPECT_EQ (state->tracks[0].audio.getSampleRate(), 24000.0);
        EXPECT_EQ (state->audio.getLength(), 1000);
        EXPECT_EQ (sampleAt (state->audio, 1, 123), rampValue (1, 123));
        EXPECT_EQ (markerPositions (document), (std::vector<juce::int64> { 400 }));
        EXPECT_EQ (document.getHistory().back().name, "Modify Sample Rate");
        ASSERT_TRUE (document.undo());
        EXPECT_EQ (document.getState()->audio.getSampleRate(), 48000.0);
    }

    TEST (DocumentSampleRate, ConvertedAudioRescalesEveryPosition)
    {
        Document document (withMarkers (makeState (2, 44100, { 1 }), { 1001, 3001 }));
        document.setSelection ({ 1001, 3001 });

        const auto main = test::makeRampList (2, 22050, 22050.0);
        const auto track = test::makeRampList (1, 22050, 22050.0);
        // The converted audio has to fit the document: one list for each track, tracks as long as
        // the main audio, and the same channel counts as before. These calls break one of those
        // rules each and must change nothing.
        EXPECT_FALSE (document.applyConvertedSampleRate (main, {}, "Convert"));
        EXPECT_FALSE (document.applyConvertedSampleRate (main, { test::makeRampList (1, 22000, 22050.0) }, "Convert"));
        EXPECT_FALSE (document.applyConvertedSampleRate (test::makeRampList (1, 22050, 22050.0), { track }, "Convert"));
        EXPECT_TRUE (document.getHistory().empty());

        ASSERT_TRUE (document.applyConvertedSampleRate (main, { track }, "Convert"));
        EXPECT_EQ (document.getState()->audio.getSampleRate(), 22050.0);
        EXPECT_EQ (document.getState()->tracks[0].audio, track);
        // Positions scale by the ratio of the lengths, 22050 / 44100, not of the rates, which
        // would put 1001 near 460. Halves round up: 1001 becomes 500.5 and then 501, and 3001
        // becomes 1501.
        EXPECT_EQ (markerPositions (document), (std::vector<juce::int64> { 501, 1501 }));
        EXPECT_EQ (document.getSelection(), Range (501, 1501));
    }
}
}
