/*
 * Checks the plain value that holds a document's content at one moment: its defaults, the names it
 * gives to channels, how tracks are looked up and what a copy shares. The states are built
 * directly, with no Document around them, so no history or listener plays a part. Ramp audio gives
 * samples whose expected value follows from channel and frame.
 */
#include "document/DocumentState.h"
#include "DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    TEST (DocumentState, NewStateHasOnlyAudioAndMarkers)
    {
        MarkerList markers;
        markers.addMarker (10, "m", true);
        const DocumentState state (test::makeRampList (2, 100), markers);

        EXPECT_EQ (state.audio.getLength(), 100);
        EXPECT_EQ (state.markers, markers);
        EXPECT_TRUE (state.tracks.empty());
        EXPECT_EQ (state.nextTrackId, 1);
        EXPECT_TRUE (state.annotations.lanes.empty());
        EXPECT_EQ (state.annotations.nextLaneId, 1);
        EXPECT_TRUE (state.automation.isEmpty());
        EXPECT_TRUE (state.channelNames.isEmpty());
        EXPECT_TRUE (state.transcriptsRemoved.empty());
        EXPECT_EQ (state.tempo, 0.0);
        EXPECT_EQ (state.beatsPerBar, 4);
        EXPECT_EQ (state.firstBeat, 0);
        EXPECT_TRUE (state.key.isEmpty());
        EXPECT_FALSE (state.crossfadeLink.has_value());
        EXPECT_FALSE (state.linearCrossfades);
    }

    TEST (DocumentState, ChannelNamesFallBackToNumbers)
    {
        DocumentState state;
        EXPECT_EQ (state.getChannelName (0), "Ch 1");
        EXPECT_EQ (state.getChannelName (1), "Ch 2");

        // An empty entry counts as no name, and so does an index past the end of the list: channel
        // 5 with two names stored falls back to "Ch 6".
        state.channelNames = { "", "Right" };
        EXPECT_EQ (state.getChannelName (0), "Ch 1");
        EXPECT_EQ (state.getChannelName (1), "Right");
        EXPECT_EQ (state.getChannelName (5), "Ch 6");
    }

    TEST (DocumentState, FindTrackByIdAndExactName)
    {
        DocumentState state;
        // Ids 3 and 5 differ from the indices 0 and 1, so an id used as an index would show. Of
        // two tracks with the same name, the first one is found.
        state.tracks.push_back ({ 3, "Voice", {}, {} });
        state.tracks.push_back ({ 5, "Voice", {}, {} });

        EXPECT_EQ (state.findTrack (5), &state.tracks[1]);
        EXPECT_EQ (state.findTrack (4), nullptr);
        EXPECT_EQ (state.findTrack (juce::String ("Voice")), &state.tracks[0]);
        EXPECT_EQ (state.findTrack (juce::String ("voice")), nullptr);
    }

    TEST (DocumentState, CopiesShareWorkspacesAndOutliveTheOriginal)
    {
        auto original = std::make_unique<DocumentState> (test::makeRampList (1, 64), MarkerList());
        original->tracks.push_back ({ 1, "T", test::makeRampList (1, 64), {} });

        const DocumentState copy = *original;
        EXPECT_EQ (copy.audio.getWorkspaces(), original->audio.getWorkspaces());
        EXPECT_EQ (copy.tracks[0].audio.getWorkspaces(), original->tracks[0].audio.getWorkspaces());

        // The copy has to keep the sample storage alive by itself once the original is gone.
        original.reset();
        const auto samples = test::readAll (copy.audio);
        EXPECT_EQ (samples.getSample (0, 63), test::rampValue (0, 63));
    }
}
}
