/*
 * Runs the document's audio edits on small made-up documents and then checks samples, lengths,
 * markers, the first beat, the selection and the undo history. The audio is often a ramp whose
 * value depends on channel and frame, so a sample tells which frame it was taken from. Source 0 is
 * the document's own audio and source 1 the first track, tracks[0]. A bare Document joins its
 * pieces hard, while test::AttachedDocument gives edits what they need to render blended seams. An
 * edit that is refused must leave the history as it was.
 */
#include "DocumentTestSupport.h"
#include "document/DocumentEdits.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using test::makeState;
    using test::rampValue;
    using test::sampleAt;
    using test::markerPositions;
    using test::withMarkers;

    TEST (DocumentErase, EverythingTargetedShortensAllSources)
    {
        // The marker at 150 lies in the erased range and goes, and the one at 250 moves back by
        // the 100 erased frames to 150. The first beat, also inside the range, isn't lost but
        // moves to the cut at 100.
        auto state = withMarkers (makeState (2, 1000, { 1 }), { 150, 250 });
        state.firstBeat = 150;
        Document document (state);
        juce::String error;

        ASSERT_TRUE (document.erase ({ 100, 200 }, "Delete", error));
        // The state is held in a local of its own, so the reference taken from it stays valid.
        const auto afterState = document.getState();
        const auto& after = *afterState;
        EXPECT_EQ (after.audio.getLength(), 900);
        EXPECT_EQ (after.tracks[0].audio.getLength(), 900);
        EXPECT_EQ (sampleAt (after.audio, 1, 100), rampValue (1, 200));
        EXPECT_EQ (markerPositions (document), std::vector<juce::int64> { 150 });
        EXPECT_EQ (after.firstBeat, 100);
        EXPECT_EQ (document.getSelection(), Range (100, 100));
    }

    TEST (DocumentErase, WholeDocumentResetsMarkersButEraseRangesDoesNot)
    {
        Document document (withMarkers (makeState (1, 1000), { 0, 500 }));
        juce::String error;
        // Erasing the whole document through erase starts the marker ids again, so the next marker
        // gets 1. eraseRanges over the same span keeps counting: two markers were there, and 3
        // comes next.
        ASSERT_TRUE (document.erase ({ 0, 1000 }, "Delete", error));
        EXPECT_TRUE (document.getState()->markers.markers.empty());
        EXPECT_EQ (document.addMarker (0, {}), 1);

        Document other (withMarkers (makeState (1, 1000), { 0, 500 }));
        ASSERT_TRUE (other.eraseRanges ({ { 0, 1000 } }, "Strip", error));
        EXPECT_EQ (other.getState()->markers.nextId, 3);
    }

    TEST (DocumentErase, ChosenTrackOrChannelsAreSilencedInPlace)
    {
        test::AttachedDocument attached (makeState (4, 1000, { 1 }));
        auto& document = attached.document;
        // Without blending the silence begins and ends hard, so the frames checked are exactly
        // zero or exactly the ramp.
        document.blendSettings.enabled = false;
        juce::String error;

        // Cutting frames out of one chosen track would move its later audio against the other
        // sources, so the range is silenced and the length stays 1000.
        document.setSelectedTracks ({ 1 });
        ASSERT_TRUE (document.erase ({ 100, 200 }, "Delete", error));
        EXPECT_EQ (document.getState()->audio.getLength(), 1000);
        EXPECT_EQ (sampleAt (document.getState()->tracks[0].audio, 0, 150), 0.0f);
        EXPECT_EQ (sampleAt (document.getState()->audio, 0, 150), rampValue (0, 150));

        // The second argument names the source, here the document's own audio; channels 1 and 3
        // must keep their ramp.
        document.setSelectedChannels ({ 0, 2 }, 0);
        ASSERT_TRUE (document.erase ({ 300, 400 }, "Delete", error));
        const auto audioState = document.getState();
        const auto& audio = audioState->audio;
        EXPECT_EQ (audio.getLength(), 1000);

        for (auto [channel, expected] : { std::pair { 0, 0.0f }, { 1, rampValue (1, 350) }, { 2, 0.0f }, { 3, rampValue (3, 350) } })
            EXPECT_EQ (sampleAt (audio, channel, 350), expected) << channel;

        // An erase in place keeps the range selected, while one that shortens leaves an empty
        // selection at the cut.
        EXPECT_EQ (document.getSelection(), Range (300, 400));
    }

    TEST (DocumentErase, AChannelEditThatCannotRenderCommitsNothing)
    {
        // A bare Document has nowhere to render to, which an edit of one channel out of two needs.
        // It must fail with a message before it changes the state, as the empty history shows.
        // Silencing every channel does work on a bare Document.
        Document document (makeState (2, 1000));
        document.setSelectedChannels ({ 1 }, 0);
        juce::String error;

        EXPECT_FALSE (document.erase ({ 100, 200 }, "Delete", error));
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_FALSE (document.silence ({ 100, 200 }, error));
        EXPECT_TRUE (document.getHistory().empty());
    }

    TEST (DocumentErase, BlendedCutJoinsASineWithoutAJump)
    {
        auto state = DocumentState (test::makeSineList (1, 48000, 48000.0, 100.0, 0.5f), {});
        test::AttachedDocument attached (state);
        auto& document = attached.document;
        juce::String error;

        // A 100 Hz sine at 48 kHz has a period of 480 frames, so taking out 240 joins it half a
        // period on, where the value has the opposite sign.
        ASSERT_TRUE (document.erase ({ 10000, 10240 }, "Delete", error));     // cut at different phases
        const auto buffer = test::readAll (document.getState()->audio);
        // The blend may not cost frames: exactly the 240 erased ones are missing.
        ASSERT_EQ (buffer.getNumSamples(), 48000 - 240);

        float worstStep = 0.0f;

        for (int i = 1; i < buffer.getNumSamples(); ++i)
            worstStep = std::max (worstStep, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));

        // The steepest step between neighbouring frames of the sine itself: 0.5 * 2 pi * 100 /
        // 48000, about 0.0065. The blended seam may reach 1.5 times that, while the hard seam
        // below has to exceed 5 times.
        const float sineStep = 0.5f * (float) (juce::MathConstants<double>::twoPi * 100.0 / 48000.0);
        EXPECT_LT (worstStep, sineStep * 1.5f);

        Document plain (state);      // without scratch space the seam jumps
        ASSERT_TRUE (plain.erase ({ 10000, 10240 }, "Delete", error));
        const auto jump = std::abs (sampleAt (plain.getState()->audio, 0, 10000) - sampleAt (plain.getState()->audio, 0, 9999));
        EXPECT_GT (jump, sineStep * 5.0f);
    }

    TEST (DocumentCrop, KeepsTheRangeAndItsAttachments)
    {
        auto state = withMarkers (makeState (1, 5000, { 1 }), { 500, 1000, 3000, 4000 });
        state.firstBeat = 4000;
        Document document (state);
        // Markers on either edge of the range survive: 1000 becomes 0 and 3000 becomes 2000, the
        // new end. Those at 500 and 4000 go, but the first beat at 4000 is pulled to the end
        // instead.
        document.crop ({ 1000, 3000 });

        EXPECT_EQ (document.getState()->audio.getLength(), 2000);
        EXPECT_EQ (document.getState()->tracks[0].audio.getLength(), 2000);
        EXPECT_EQ (markerPositions (document), (std::vector<juce::int64> { 0, 2000 }));
        EXPECT_EQ (document.getState()->firstBeat, 2000);
        EXPECT_EQ (document.getSelection(), Range (0, 2000));
        EXPECT_EQ (document.getHistory().back().name, "Crop");
    }

    TEST (DocumentSilence, SelectionRulesAndTracks)
    {
        Document document (makeState (1, 1000, { 1 }));
        juce::String error;

        // No track or channel is chosen, so the track falls silent along with the document's
        // audio.
        ASSERT_TRUE (document.silence ({ 100, 200 }, error));
        EXPECT_EQ (document.getSelection(), Range (100, 200));
        EXPECT_EQ (sampleAt (document.getState()->tracks[0].audio, 0, 150), 0.0f);
        EXPECT_EQ (sampleAt (document.getState()->audio, 0, 150), 0.0f);

        // The ranges come in falling order; the selection collapses to the start of the earliest,
        // 300.
        ASSERT_TRUE (document.silenceRanges ({ { 600, 700 }, { 300, 400 } }, "Strip", error));
        EXPECT_EQ (document.getSelection(), Range (300, 300));
        EXPECT_EQ (document.getState()->audio.getLength(), 1000);
    }

    TEST (DocumentReplaceRanges, AnyMisfitCommitsNothing)
    {
        Document document (makeState (2, 1000));
        int call = 0;
        const auto make = [&] (juce::int64 length) -> std::optional<EditList>
        {
            // The second call returns one frame too few. The other range gets a result that fits,
            // and still neither may be committed.
            return EditList::silence (2, 48000.0, ++call == 2 ? length - 1 : length);
        };

        EXPECT_FALSE (document.replaceRanges ({ { 0, 100 }, { 200, 300 } }, make, "Recipe"));
        EXPECT_TRUE (document.getHistory().empty());

        // One channel for a document of two is a misfit as well.
        EXPECT_FALSE (document.replaceRanges ({ { 0, 100 } }, [] (juce::int64 n) { return EditList::silence (1, 48000.0, n); }, "Mono"));
        // A range wholly past the end of the 1000 frames leaves nothing to do: that counts as
        // success, yet adds no step to the history.
        EXPECT_TRUE (document.replaceRanges ({ { 5000, 6000 } }, make, "Outside"));
        EXPECT_TRUE (document.getHistory().empty());
    }

    TEST (DocumentInsertSilence, MovesEverythingAfter)
    {
        auto state = withMarkers (makeState (1, 1000, { 2 }), { 0, 500 });
        state.firstBeat = 0;
        Document document (state);
        // Inserting nothing must not leave an undo step.
        document.insertSilence (0, 0);
        EXPECT_TRUE (document.getHistory().empty());

        // A marker or first beat exactly at the insertion point moves with the audio behind it,
        // from 0 to 10. If it stayed, it would point at the new silence.
        document.insertSilence (0, 10);
        EXPECT_EQ (markerPositions (document), (std::vector<juce::int64> { 10, 510 }));
        EXPECT_EQ (document.getState()->firstBeat, 10);
        EXPECT_EQ (document.getState()->tracks[0].audio.getLength(), 1010);
        EXPECT_EQ (document.getSelection(), Range (0, 10));
    }

    TEST (DocumentPatch, MisfitsAreSkippedAndTheSelectionStays)
    {
        Document document (makeState (2, 1000));
        document.setSelection ({ 5, 6 });
        const auto patch = test::makeEditList (test::makeRamp (2, 10, 50000));
        // The patch is 10 frames long. It fits [100, 110), but [200, 209) has only 9, so that
        // piece is skipped while the other is still applied, unlike in replaceRanges, where one
        // misfit drops the whole edit.
        document.patchAudio ({ { { 100, 110 }, patch }, { { 200, 209 }, patch } }, "Repair");

        ASSERT_EQ (document.getHistory().size(), 1u);
        EXPECT_EQ (sampleAt (document.getState()->audio, 1, 100), rampValue (1, 50000));
        EXPECT_EQ (sampleAt (document.getState()->audio, 1, 200), rampValue (1, 200));
        EXPECT_EQ (document.getSelection(), Range (5, 6));

        // The length fits here, but [995, 1005) runs past the end at 1000. With no piece left to
        // apply, no history step is made.
        document.patchAudio ({ { { 995, 1005 }, patch } }, "Repair");
        EXPECT_EQ (document.getHistory().size(), 1u);
    }

    TEST (DocumentCopy, ChosenChannelOfATrack)
    {
        test::AttachedDocument attached (withMarkers (makeState (1, 1000, { 2 }), { 50, 150, 500 }));
        auto& document = attached.document;
        // Channel 1 of source 1, the track.
        document.setSelectedChannels ({ 1 }, 1);
        const auto clip = document.copy ({ 100, 200 });

        EXPECT_EQ (clip.audio.getNumChannels(), 1);
        EXPECT_EQ (clip.audio.getLength(), 100);
        EXPECT_EQ (sampleAt (clip.audio, 0, 0), rampValue (1, 100));
        // Only the marker at 150 lies in [100, 200). In the clip it is counted from the start of
        // the range, 150 - 100 = 50, and ids begin at 1 again.
        ASSERT_EQ (clip.markers.markers.size(), 1u);
        EXPECT_EQ (clip.markers.markers[0].position, 50);
        EXPECT_EQ (clip.markers.markers[0].id, 1);
    }

    //==============================================================================
    TEST (DocumentReplaceTrackAudio, LongerResultKeepsEverythingInStep)
    {
        auto state = withMarkers (makeState (1, 4000, { 1, 2 }), { 1200, 1800, 3000 });
        state.firstBeat = 3000;
        Document document (state);
        juce::String error;

        // The result covers source 0 only and turns 1000 frames into 1500. The tracks have no
        // result, yet they have to grow by 500 frames too, or what follows would slip out of step.
        const std::map<int, EditList> results { { 0, EditList::silence (1, 48000.0, 1500) } };
        ASSERT_TRUE (document.replaceTrackAudio ({ 1000, 2000 }, results, "Stretch", {}, error)) << error;

        const auto afterState = document.getState();
        const auto& after = *afterState;
        EXPECT_EQ (after.audio.getLength(), 4500);

        for (auto& track : after.tracks)
        {
            EXPECT_EQ (track.audio.getLength(), 4500);
            EXPECT_EQ (sampleAt (track.audio, 0, 1000), 0.0f);
            // Old frame 2000, the first behind the range, sits 500 frames later in the tracks as
            // well.
            EXPECT_EQ (sampleAt (track.audio, 0, 2500), rampValue (0, 2000));
        }

        // Markers inside the range are stretched with it: 1200 becomes 1000 + 200 * 1.5 = 1300 and
        // 1800 becomes 1000 + 800 * 1.5 = 2200. Behind the range they shift by 500, so 3000
        // becomes 3500, as does the first beat.
        EXPECT_EQ (markerPositions (document), (std::vector<juce::int64> { 1300, 2200, 3500 }));
        EXPECT_EQ (after.firstBeat, 3500);
        EXPECT_EQ (document.getSelection(), Range (1000, 2500));
    }

    TEST (DocumentReplaceTrackAudio, BlendedSeamsOnASine)
    {
        test::AttachedDocument attached (DocumentState (test::makeSineList (1, 30000, 48000.0, 100.0, 0.5f), {}));
        auto& document = attached.document;
        juce::String error;

        ASSERT_TRUE (document.replaceTrackAudio ({ 10000, 20000 }, { { 0, EditList::silence (1, 48000.0, 10000) } },
                                                 "Silence", {}, error));
        const auto buffer = test::readAll (document.getState()->audio);
        ASSERT_EQ (buffer.getNumSamples(), 30000);

        // 100 ms at 48 kHz: 4800-frame fades at both seams, silence between them.
        EXPECT_NE (buffer.getSample (0, 14799), 0.0f);
        // The fades lie inside the range, out over [10000, 14800) and in over [15200, 20000),
        // which leaves 10000 - 2 * 4800 = 400 silent frames. The check behind them takes 15201, as
        // the fade in may still be at zero on 15200.
        EXPECT_EQ (buffer.getMagnitude (0, 14800, 400), 0.0f);
        EXPECT_NE (buffer.getSample (0, 15201), 0.0f);

        float worstStep = 0.0f;

        for (int i = 1; i < buffer.getNumSamples(); ++i)
            worstStep = std::max (worstStep, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));

        EXPECT_LT (worstStep, 0.5f * (float) (juce::MathConstants<double>::twoPi * 100.0 / 48000.0) * 1.5f);
    }

    TEST (DocumentSilence, TheSeamsFadeInsideTheRangeAndTheAudioBesideItStays)
    {
        struct Case { const char* name; std::vector<int> chosen; int silenced; };
        // silenced is -1 when every channel is to fall silent; otherwise it is the only channel
        // that may change.
        const Case cases[] = { { "every channel", {}, -1 }, { "channel 1 chosen", { 1 }, 1 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            test::AttachedDocument attached (makeState (2, 48000));
            auto& document = attached.document;
            if (! c.chosen.empty())
                document.setSelectedChannels ({ c.chosen.begin(), c.chosen.end() }, 0);
            juce::String error;
            ASSERT_TRUE (document.silence ({ 10000, 20000 }, error)) << error;

            const auto audioState = document.getState();
            const auto& audio = audioState->audio;
            ASSERT_EQ (audio.getLength(), 48000);
            // Dividing by the ramp's own value leaves the gain the fade had at that frame.
            const auto gain = [&audio] (int channel, juce::int64 i) { return sampleAt (audio, channel, i) / rampValue (channel, i); };
            for (int channel = 0; channel < 2; ++channel)
            {
                if (c.silenced >= 0 && channel != c.silenced)
                {
                    for (juce::int64 i : { 9999, 10000, 15000, 19999, 20000 })
                        EXPECT_EQ (sampleAt (audio, channel, i), rampValue (channel, i)) << "untouched channel at " << i;
                    continue;
                }
                // The 10 ms word blend (480 frames) fades into the silence and out of it within
                // the range; the frames beside it are as they were.
                for (juce::int64 i : { 9999, 20000 })
                    EXPECT_EQ (sampleAt (audio, channel, i), rampValue (channel, i)) << i;
                // The fade out is linear from the start of the range: 1 - 0 / 480 at 10000, 1 -
                // 240 / 480 at 10240 and zero from 10480 on.
                EXPECT_NEAR (gain (channel, 10000), 1.0f, 1.0e-6f);
                EXPECT_NEAR (gain (channel, 10240), 0.5f, 1.0e-6f);
                for (juce::int64 i : { 10480, 15000, 19520 })
                    EXPECT_EQ (sampleAt (audio, channel, i), 0.0f) << i;
                // The fade in leaves zero at 20000 - 480 = 19520. It has 240 / 480 at 19760 and
                // 479 / 480 on the last frame, so full gain is reached only on the first frame
                // beside the range.
                EXPECT_NEAR (gain (channel, 19760), 0.5f, 1.0e-6f);
                EXPECT_NEAR (gain (channel, 19999), 479.0f / 480.0f, 1.0e-6f);
            }
        }
    }

    TEST (DocumentReplaceTrackAudio, SameLengthLeavesOtherSourcesAlone)
    {
        Document document (makeState (1, 1000, { 1 }));
        const auto before = document.getState()->tracks[0].audio;
        juce::String error;
        // 100 frames replace 100, so nothing has to shift, and the track's edit list must equal
        // the one from before.
        ASSERT_TRUE (document.replaceTrackAudio ({ 0, 100 }, { { 0, EditList::silence (1, 48000.0, 100) } }, "Gain", {}, error));
        EXPECT_EQ (document.getState()->tracks[0].audio, before);
    }

    TEST (DocumentReplaceTrackAudio, OneChannelResultGoesIntoItsChannel)
    {
        test::AttachedDocument attached (makeState (2, 1000));
        auto& document = attached.document;
        document.blendSettings.enabled = false;
        juce::String error;

        // The result has one channel and the source two, which is accepted because { 1 } says
        // where it belongs.
        ASSERT_TRUE (document.replaceTrackAudio ({ 100, 200 }, { { 0, EditList::silence (1, 48000.0, 100) } }, "Fx", { 1 }, error));
        EXPECT_EQ (sampleAt (document.getState()->audio, 0, 150), rampValue (0, 150));
        EXPECT_EQ (sampleAt (document.getState()->audio, 1, 150), 0.0f);
    }

    TEST (DocumentReplaceTrackAudio, WrongChannelCountIsRefused)
    {
        Document document (makeState (2, 1000, { 1 }));
        juce::String error;

        // Source 1 has one channel, its result two.
        EXPECT_FALSE (document.replaceTrackAudio ({ 100, 200 }, { { 1, EditList::silence (2, 48000.0, 100) } }, "Fx", {}, error));
        EXPECT_TRUE (error.isNotEmpty());
        // Here each result fits its source's channels, but the lengths 100 and 90 differ, which
        // would put the sources out of step. The result for source 0 isn't applied on its own
        // either.
        EXPECT_FALSE (document.replaceTrackAudio ({ 100, 200 }, { { 0, EditList::silence (2, 48000.0, 100) },
                                                                  { 1, EditList::silence (1, 48000.0, 90) } }, "Fx", {}, error));
        EXPECT_TRUE (document.getHistory().empty());
        EXPECT_TRUE (document.getState()->audio.isValid());
    }

    TEST (DocumentDraw, ClampsValuesAndSpan)
    {
        Document document (makeState (2, 1000));
        // Drawing starts two frames before the document, so the first two values fall away and 1.5
        // lands on frame 0. There it is limited to 1, as -3 on frame 1 is to -1, while 0.25 on
        // frame 2 passes as it is.
        document.drawSamples (0, 1, -2, { 9.0f, 9.0f, 1.5f, -3.0f, 0.25f }, "Pencil");

        const auto audioState = document.getState();
        const auto& audio = audioState->audio;
        EXPECT_EQ (sampleAt (audio, 1, 0), 1.0f);
        EXPECT_EQ (sampleAt (audio, 1, 1), -1.0f);
        EXPECT_EQ (sampleAt (audio, 1, 2), 0.25f);
        EXPECT_EQ (sampleAt (audio, 1, 3), rampValue (1, 3));
        EXPECT_EQ (sampleAt (audio, 0, 1), rampValue (0, 1));

        // A stereo source has no channel 2, and there is no source 9. Both calls do nothing, so
        // the history stays at one step.
        document.drawSamples (0, 2, 0, { 0.1f }, "Pencil");
        document.drawSamples (9, 0, 0, { 0.1f }, "Pencil");
        EXPECT_EQ (document.getHistory().size(), 1u);
    }

    //==============================================================================
    struct BlockMoveTest : ::testing::Test
    {
        // One mono track with a block of its own audio over [5000, 8000) of a 20000-frame document.
        BlockMoveTest()
        {
            auto state = makeState (1, 20000);
            Track track;
            // The document has no tracks before this one, which becomes source 1 in the tests.
            track.id = state.nextTrackId++;
            blockAudio = test::makeEditList (test::makeRamp (1, 3000, 100000));
            track.audio = EditList::silence (1, 48000.0, 20000).replace ({ 5000, 8000 }, blockAudio);
            state.tracks.push_back (track);
            // One point lies before the block, one inside it and one behind it, so a move has to
            // pick out the middle one alone.
            state.automation.bySource[1].volume = Envelope ({ { 4000, -10.0f }, { 6000, -20.0f }, { 9000, 0.0f } });
            document = std::make_unique<Document> (state);
        }

        // Describes the block as built above: its audio begins at frame 5000 of the document and
        // is visible from its own frame 0 to 3000. Moves are given this description, so it must
        // match the state they start from.
        TrackBlock grabbed() const  { return { blockAudio, 5000, 0, 3000 }; }

        EditList blockAudio;
        std::unique_ptr<Document> document;
    };

    TEST_F (BlockMoveTest, PureMoveCarriesTheEnvelope)
    {
        // Copied before the move, as the expected points need values of the old curve.
        const auto old = document->getState()->automation.bySource.at (1).volume;
        ASSERT_TRUE (document->moveBlock (1, grabbed(), { 0, 3000 }, 15000, "Move"));

        const auto trackState = document->getState();
        const auto& track = trackState->tracks[0];
        EXPECT_EQ (sampleAt (track.audio, 0, 6000), 0.0f);
        EXPECT_EQ (sampleAt (track.audio, 0, 15000), rampValue (0, 100000));
        EXPECT_EQ (document->getSelection(), Range (15000, 18000));

        // What stays behind: the point at 6000 lay in the block and left with it.
        const Envelope remaining ({ { 4000, -10.0f }, { 9000, 0.0f } });
        // The carried part is shifted by 15000 - 5000 = 10000, so the point at 6000 becomes 16000.
        // At 15000 and 18000 two points share a position, one with the value of the curve left
        // behind and one with the old value at the block's edge. Each pair makes a step, so
        // neither curve bends towards the other.
        const std::vector<Breakpoint> expected { { 4000, -10.0f }, { 9000, 0.0f },
                                                 { 15000, remaining.getValueAt (15000) }, { 15000, old.getValueAt (5000) },
                                                 { 16000, old.getValueAt (6000) }, { 18000, old.getValueAt (8000) },
                                                 { 18000, remaining.getValueAt (18000) } };
        EXPECT_EQ (document->getState()->automation.bySource.at (1).volume.points, expected);
    }

    TEST_F (BlockMoveTest, PlacementAtTheEdges)
    {
        // A place before the start of the document is pulled to 0.
        ASSERT_TRUE (document->moveBlock (1, grabbed(), { 0, 3000 }, -4000, "Move"));
        EXPECT_EQ (document->getSelection(), Range (0, 3000));
        // Puts the block back at 5000, where grabbed() says it is.
        document->undo();

        // 19000 + 3000 ends 2000 frames past the end, so the document's own audio and the track
        // both grow to 22000. The last frame is the block's frame 2999, with the ramp value of
        // 100000 + 2999.
        ASSERT_TRUE (document->moveBlock (1, grabbed(), { 0, 3000 }, 19000, "Move"));
        const auto afterState = document->getState();
        const auto& after = *afterState;
        EXPECT_EQ (after.audio.getLength(), 22000);
        EXPECT_EQ (after.tracks[0].audio.getLength(), 22000);
        EXPECT_EQ (sampleAt (after.tracks[0].audio, 0, 21999), rampValue (0, 102999));
    }

    TEST_F (BlockMoveTest, TrimLeavesAutomationAndUnchangedMoveIsRefused)
    {
        // The place and the visible part are the same as before, so there is no new state to
        // return.
        EXPECT_FALSE (document->withBlockMoved (1, grabbed(), { 0, 3000 }, 5000).has_value());
        // Source 0 is the document's own audio, not a track with blocks to move.
        EXPECT_FALSE (document->moveBlock (0, grabbed(), { 0, 3000 }, 6000, "Move"));

        const auto envelope = document->getState()->automation.bySource.at (1).volume;
        // 5000 is where frame 0 of the block's audio sits, even when that frame is hidden. Hiding
        // the first 1000 frames thus leaves the rest in place: frame 6000 still holds the ramp
        // value of 101000, and the frames before it fall silent. As nothing moves, the envelope
        // stays.
        ASSERT_TRUE (document->moveBlock (1, grabbed(), { 1000, 3000 }, 5000, "Trim"));
        EXPECT_EQ (document->getState()->automation.bySource.at (1).volume, envelope);
        EXPECT_EQ (sampleAt (document->getState()->tracks[0].audio, 0, 5500), 0.0f);
        EXPECT_EQ (sampleAt (document->getState()->tracks[0].audio, 0, 6000), rampValue (0, 101000));
    }

    TEST (DocumentBlocks, DroppingIntoALongerBlockSplitsIt)
    {
        auto state = makeState (1, 20000);
        const auto longAudio = test::makeEditList (test::makeRamp (1, 10000, 200000));
        const auto shortAudio = test::makeEditList (test::makeRamp (1, 1000, 300000));
        Track track;
        track.id = state.nextTrackId++;
        track.audio = EditList::silence (1, 48000.0, 20000).replace ({ 0, 10000 }, longAudio)
                                                            .replace ({ 15000, 16000 }, shortAudio);
        state.tracks.push_back (track);
        Document document (state);

        // The short block lands on [4000, 5000), inside the long one at [0, 10000), which is left
        // with the parts before and behind it.
        ASSERT_TRUE (document.moveBlock (1, { shortAudio, 15000, 0, 1000 }, { 0, 1000 }, 4000, "Move"));
        const auto blocksState = document.getState();
        const auto& blocks = blocksState->tracks[0].blocks;
        // The two parts of the long block make three with the dropped one. The list isn't in order
        // of position: the parts stand at index 1 and 2 although the first of them begins at frame
        // 0.
        ASSERT_EQ (blocks.size(), 3u);
        EXPECT_EQ (blocks[1].getVisibleRange(), Range (0, 4000));
        EXPECT_EQ (blocks[2].getVisibleRange(), Range (5000, 10000));
    }

    TEST (DocumentMovedWith, EmptyOrZeroOffsetIsACopy)
    {
        const Envelope envelope ({ { 10, 1.0f } });
        // An offset of 0 must not add edge points like those a real move makes, or an edit that
        // moves nothing would change the envelope.
        EXPECT_EQ (movedWith (envelope, { 0, 100 }, 0), envelope);
        // An empty envelope has nothing to carry, so no points may be made up for it.
        EXPECT_EQ (movedWith (Envelope(), { 0, 100 }, 50), Envelope());
    }
}
}
