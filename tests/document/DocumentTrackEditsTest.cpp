/*
 * Runs the track edits of Document through its public calls and reads the result back from the
 * state, the mixer, the history and the selection. A test builds a state with makeState, hands it
 * to a Document, makes an edit and compares; several then undo, because tracks, audio and mixer
 * controls have to come back together. Sources share one numbering in the state, the mixer and the
 * selection: 0 is the main audio, tracks go by their id, and single channels of the main audio
 * have keys from SourceKey. Ramp audio gives a frame a value worked out from its channel and
 * position, so a sample shows where it came from.
 */
#include "DocumentTestSupport.h"
#include "document/SourceKey.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using test::makeState;
    using test::rampValue;
    using test::sampleAt;

    // A new track takes the document's length, whatever its own: 300 frames are filled up to 1000
    // and 3000 are cut to 1000, while the main audio stays as it was. The last argument becomes
    // the track's mute state in the mixer.
    TEST (DocumentTracks, AddFitsTheAudioToTheDocument)
    {
        Document document (makeState (2, 1000));
        const int shortId = document.addTrack ("Short", test::makeRampList (1, 300), true);
        const int longId = document.addTrack ("Long", test::makeRampList (1, 3000), false);

        EXPECT_EQ (document.getState()->findTrack (shortId)->audio.getLength(), 1000);
        EXPECT_EQ (document.getState()->findTrack (longId)->audio.getLength(), 1000);
        EXPECT_EQ (document.getState()->audio.getLength(), 1000);
        EXPECT_TRUE (document.mixer->get (shortId).muted);
        EXPECT_FALSE (document.mixer->get (longId).muted);
        EXPECT_EQ (document.getHistory().back().name, "New Track");
    }

    // A position past the end is pulled back to the end, so 5000 becomes 1000 and the 500 new
    // frames make the document 1500 long. The main audio and the existing track must grow with it,
    // since all share one length. Frame 1000 of the new track is therefore frame 0 of its ramp,
    // and the marker at 900 doesn't move.
    TEST (DocumentTracks, AddAtBeyondTheEndGrowsEverything)
    {
        auto state = makeState (1, 1000, { 1 });
        state.markers.addMarker (900, {}, true);
        Document document (state);
        const int id = document.addTrackAt ("Late", test::makeRampList (2, 500), 5000);

        const auto afterState = document.getState();
        const auto& after = *afterState;
        EXPECT_EQ (after.audio.getLength(), 1500);
        EXPECT_EQ (after.tracks[0].audio.getLength(), 1500);
        EXPECT_EQ (sampleAt (after.findTrack (id)->audio, 1, 1000), rampValue (1, 0));
        EXPECT_EQ (after.markers.markers[0].position, 900);
    }

    TEST (DocumentTracks, RemoveAndRenameNames)
    {
        Document document (makeState (1, 100, { 1, 1 }));
        // No track has id 99, so just one track goes and the step's name is singular. The undo
        // brings it back for the plural case below.
        document.removeTracks ({ 1, 99 });
        EXPECT_EQ (document.getHistory().back().name, "Delete Track");
        document.undo();
        document.removeTracks ({ 1, 2 });
        EXPECT_EQ (document.getHistory().back().name, "Delete Tracks");
        document.undo();

        // An edit that changes nothing must leave no step behind: here a rename to the present
        // name and the removal of an unknown id.
        const auto steps = document.getHistory().size();
        document.renameTrack (1, "Track 1");
        document.removeTrack (42);
        EXPECT_EQ (document.getHistory().size(), steps);
        // Spaces around a name are kept, so this counts as a real rename.
        document.renameTrack (1, " Vox ");
        EXPECT_EQ (document.getState()->findTrack (1)->name, " Vox ");
    }

    TEST (DocumentTracks, TracksToCombine)
    {
        Document document (makeState (2, 100, { 1, 1 }));
        // With nothing selected, the main audio and both tracks are taken, in order.
        EXPECT_EQ (document.getTracksToCombine(), (std::vector<int> { 0, 1, 2 }));

        // A muted source drops out even when it is selected, which leaves track 2 of the pair.
        TrackControls muted;
        muted.muted = true;
        document.mixer->set (1, muted);
        document.setSelectedTracks ({ 1, 2 });
        EXPECT_EQ (document.getTracksToCombine(), std::vector<int> { 2 });

        // A choice of single channels isn't a choice of tracks, so there is nothing to combine.
        document.setSelectedChannels ({ 0 }, 0);
        EXPECT_TRUE (document.getTracksToCombine().empty());
    }

    TEST (DocumentTracks, CombineIntoTheMainAudioUndoesWithItsControls)
    {
        auto state = makeState (2, 100, { 2, 2 });
        // Moves the second track from id 2 to 3, so that ids no longer match positions in the list
        // and the combine has to look tracks up by id.
        state.tracks[1].id = 3;
        // Gives source 0 both volume and plugin automation, because the combine treats them
        // differently: the volume curve is dropped and the plugin curve stays.
        state.automation.bySource[0].volume = Envelope ({ { 0, -6.0f } });
        state.automation.bySource[0].plugins[insertParam (0, 1)] = Envelope ({ { 0, 0.5f } });
        state.automation.bySource[SourceKey::forChannel (1)].pan = Envelope ({ { 0, 0.5f } });
        state.annotations.addLane ("Words", AnnotationLane::Kind::transcript, { { { 0, 10 }, "hi", 1.0f } }, 0);
        Document document (state);
        TrackControls loud;
        loud.gain = 2.0f;
        loud.output = "Stem";
        document.mixer->set (0, loud);
        document.mixer->set (SourceKey::forChannel (1), loud);

        juce::String error;
        const auto mix = test::makeRampList (2, 100);
        // The first id is the target, so the main audio receives the mix and track 3 disappears
        // into it.
        ASSERT_TRUE (document.combineTracks ({ 0, 3 }, mix, error));

        const auto afterState = document.getState();
        const auto& after = *afterState;
        EXPECT_EQ (after.audio, mix);
        ASSERT_EQ (after.tracks.size(), 1u);
        // What shaped the old main audio must not act again on the mix: channel automation, the
        // volume curve and the gain all go. The transcript lane of source 0 goes too, while the
        // output routing stays.
        EXPECT_EQ (after.automation.bySource.count (SourceKey::forChannel (1)), 0u);
        EXPECT_TRUE (after.automation.bySource.at (0).volume.isEmpty());
        EXPECT_FALSE (after.automation.bySource.at (0).plugins.empty());
        EXPECT_TRUE (after.annotations.lanes.empty());
        EXPECT_EQ (document.mixer->get (0).gain, 1.0f);
        EXPECT_EQ (document.mixer->get (0).output, "Stem");
        EXPECT_EQ (document.getSelectedTracks(), std::set<int> { 0 });
        EXPECT_EQ (document.getHistory().size(), 1u);

        // The combine is one step, and undoing it restores the mixer controls of the main audio
        // and of its channel along with the tracks.
        document.undo();
        EXPECT_EQ (document.getState()->tracks.size(), 2u);
        EXPECT_EQ (document.mixer->get (0).gain, 2.0f);
        EXPECT_EQ (document.mixer->get (SourceKey::forChannel (1)).gain, 2.0f);
    }

    TEST (DocumentTracks, CombineIntoATrackJoinsNames)
    {
        Document document (makeState (1, 100, { 1, 1 }));
        juce::String error;
        // The order of the ids counts: track 2 comes first, so its name leads the joined one.
        ASSERT_TRUE (document.combineTracks ({ 2, 1 }, test::makeRampList (1, 100), error));
        ASSERT_EQ (document.getState()->tracks.size(), 1u);
        EXPECT_EQ (document.getState()->tracks[0].name, "Track 2 + Track 1");

        // There is no track 9 to combine into, so the call returns false and fills in the error
        // text.
        EXPECT_FALSE (document.combineTracks ({ 9, 2 }, test::makeRampList (1, 100), error));
        EXPECT_TRUE (error.isNotEmpty());
    }

    TEST (DocumentTracks, MixdownWithAndWithoutInserts)
    {
        // The flag says whether the mix already contains the effect of the inserts. If it does,
        // they are bypassed and no automation is left; if not, they stay active and one automation
        // entry remains, source 0 being the one with a plugin curve.
        for (bool included : { true, false })
        {
            auto state = makeState (2, 100, { 1 });
            state.automation.bySource[0].volume = Envelope ({ { 0, -6.0f } });
            state.automation.bySource[0].plugins[insertParam (1, 0)] = Envelope ({ { 0, 0.5f } });
            state.automation.bySource[1].volume = Envelope ({ { 0, -6.0f } });
            Document document (state);

            document.replaceWithMixdown (test::makeRampList (2, 100), "Mix Down", included);
            const auto afterState = document.getState();
            const auto& after = *afterState;
            EXPECT_TRUE (after.tracks.empty());
            EXPECT_EQ (document.getInserts()->isBypassAll(), included);
            EXPECT_EQ (after.automation.bySource.size(), included ? 0u : 1u);

            // The bypass state is part of the step, so undo has to reset it as well as bring the
            // track back.
            document.undo();
            EXPECT_FALSE (document.getInserts()->isBypassAll());
            EXPECT_EQ (document.getState()->tracks.size(), 1u);
        }
    }

    TEST (DocumentTracks, DeleteBlocks)
    {
        auto state = makeState (1, 1000);
        Track track;
        track.id = state.nextTrackId++;
        // The track is silent except for one block of 200 ramp frames at 100 to 300.
        track.audio = EditList::silence (1, 48000.0, 1000).replace ({ 100, 300 }, test::makeRampList (1, 200));
        state.tracks.push_back (track);
        Document document (state);

        // The track has only silence from 500 to 600, so the call returns false and adds no step.
        EXPECT_FALSE (document.deleteBlocks ({ 500, 600 }, "Delete Block"));
        EXPECT_TRUE (document.getHistory().empty());

        // An empty range still picks the block around it: 150 lies in 100 to 300, so frame 120
        // falls silent too and the selection collapses to the block's start.
        ASSERT_TRUE (document.deleteBlocks ({ 150, 150 }, "Delete Block"));
        EXPECT_EQ (sampleAt (document.getState()->tracks[0].audio, 0, 120), 0.0f);
        EXPECT_EQ (document.getSelection(), Range (100, 100));
    }

    TEST (DocumentTracks, ReplaceAudioOfAnotherLength)
    {
        Document document (makeState (1, 1000, { 2 }));
        juce::String error;
        // Putting 50 frames in place of 100 shortens the document to 950, and the track follows.
        // The selection then covers the new audio, 100 to 150.
        ASSERT_TRUE (document.replaceAudio ({ 100, 200 }, test::makeRampList (1, 50), "Fit", error));
        EXPECT_EQ (document.getState()->tracks[0].audio.getLength(), 950);
        EXPECT_EQ (document.getSelection(), Range (100, 150));

        // Stereo audio doesn't fit the mono main audio, so it is refused and the history keeps its
        // single step.
        EXPECT_FALSE (document.replaceAudio ({ 100, 200 }, test::makeRampList (2, 50), "Fit", error));
        EXPECT_EQ (document.getHistory().size(), 1u);
    }

    TEST (DocumentTracks, SeparationReusesItsTrack)
    {
        Document document (makeState (2, 1000));
        juce::String error;
        const auto kept = test::makeRampList (2, 100), part = test::makeRampList (2, 100);

        const int id = document.applySeparation ({ 100, 200 }, kept, part, "Noise", "Denoise", error);
        ASSERT_GT (id, 0);
        EXPECT_TRUE (document.mixer->get (id).muted);
        // Default controls unmute the track, so the next call can show that it leaves the user's
        // setting alone.
        document.mixer->set (id, {});

        // The track called "Noise" is found again: the same id comes back and no second track is
        // made.
        EXPECT_EQ (document.applySeparation ({ 300, 400 }, kept, part, "Noise", "Denoise", error), id);
        EXPECT_FALSE (document.mixer->get (id).muted);
        EXPECT_EQ (document.getState()->tracks.size(), 1u);

        // Zero means refusal: first for a mono part beside stereo audio, then for 90 kept frames
        // in a range of 100.
        EXPECT_EQ (document.applySeparation ({ 300, 400 }, kept, test::makeRampList (1, 100), "Noise", "Denoise", error), 0);
        EXPECT_EQ (document.applySeparation ({ 300, 400 }, test::makeRampList (2, 90), part, "Noise", "Denoise", error), 0);

        // "Noise" exists already, so the two stems add just one track, "Drums".
        ASSERT_TRUE (document.applyStems ({ 0, 100 }, kept, { { "Drums", part }, { "Noise", part } }, "Stems", error));
        EXPECT_EQ (document.getState()->tracks.size(), 2u);
        EXPECT_EQ (document.getSelection(), Range (0, 100));
    }
}
}
