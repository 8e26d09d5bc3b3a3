/*
 * Checks how a view's height is shared between the mix lane and the rows of the main audio and its
 * tracks, with numbers only and nothing painted. Each test builds a document state of silent
 * audio, passes it with a rectangle to the layout functions and compares the bounds they return.
 * The mix lane comes off the top and the tracks area begins below it. Rows too tall for the area
 * overflow it and are moved by a scroll offset.
 */
#include "views/TrackLane.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        DocumentState makeState (int mainChannels, std::vector<int> trackChannels)
        {
            DocumentState state;
            state.audio = EditList::silence (mainChannels, 44100.0, 1000);
            for (auto channels : trackChannels)
            {
                Track track;
                // The id comes from the state's own counter, which keeps ids distinct, and the
                // name is built from it, so this line has to come first.
                track.id = state.nextTrackId++;
                track.name = "Track " + juce::String (track.id);
                track.audio = EditList::silence (channels, 44100.0, 1000);
                state.tracks.push_back (track);
            }
            return state;
        }
    }

    TEST (TrackLanes, MixLaneHeight)
    {
        struct Case { int mainChannels; std::vector<int> tracks; int height; int want; };
        const Case cases[] = {
            { 2, { 2 }, 600, 120 },         // stereo and one track
            { 1, { 1, 1, 1 }, 600, 120 },   // mono and three tracks
            { 6, {}, 600, 90 },             // six channels, no tracks
            { 2, { 2 }, 100, 45 },
            { 2, {}, 600, 0 },              // no mix at all
        };
        for (auto& c : cases)
        {
            const auto state = makeState (c.mainChannels, c.tracks);
            const juce::Rectangle<int> area (0, 18, 500, c.height);
            EXPECT_EQ (getMixLaneBounds (state, area).getHeight(), c.want) << c.mainChannels << " " << c.height;
            // The tracks start where the mix lane ends: 120 px of mix lane in an area from y 18
            // puts them at 138, no mix lane leaves them at 18.
            EXPECT_EQ (getTracksArea (state, area).getY(), 18 + c.want);
        }
        EXPECT_TRUE (getMixLaneBounds (makeState (2, {}), { 0, 0, 900, 900 }).isEmpty());
    }

    TEST (TrackLanes, RowsFillTheAreaOrOverflowIt)
    {
        const auto mono = makeState (1, {});
        const auto rows = layoutTrackLanes (mono, { 0, 18, 400, 582 }, 0);
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].bounds, juce::Rectangle<int> (0, 18, 400, 582));

        const auto stereo = layoutTrackLanes (makeState (2, {}), { 0, 18, 400, 582 }, 0);
        ASSERT_EQ (stereo.size(), 2u);
        EXPECT_EQ (stereo[0].bounds.getHeight(), 291);
        // 582 px shared by two channels is 291 each, so the second starts at 18 + 291 = 309, while
        // its lane bounds still span both channels.
        EXPECT_EQ (stereo[1].bounds, juce::Rectangle<int> (0, 309, 400, 291));
        EXPECT_EQ (stereo[1].laneBounds, juce::Rectangle<int> (0, 18, 400, 582));

        // A mono main audio and eight mono tracks in a 300-px tracks area: 90 px each, 810 in all.
        const auto nine = makeState (1, { 1, 1, 1, 1, 1, 1, 1, 1 });
        for (auto h : trackHeightsIn (nine, { 0, 0, 400, 300 }))
            EXPECT_FLOAT_EQ (h, 90.0f);
        const juce::Rectangle<int> lanesArea (0, 0, 400, 300);

        auto nineRows = layoutTrackLanes (nine, lanesArea, 0);
        auto scrolled = layoutTrackLanes (nine, lanesArea, 100);
        ASSERT_EQ (nineRows.size(), 9u);
        EXPECT_EQ (nineRows[1].sourceId, 1);
        EXPECT_EQ (nineRows[1].name, "Track 1");
        for (size_t i = 0; i < nineRows.size(); ++i)
            EXPECT_EQ (scrolled[i].bounds.getY(), nineRows[i].bounds.getY() - 100);
    }

    TEST (TrackLanes, TotalHeightGivesTheLargestScroll)
    {
        // Lanes 300 px below the mix lane, whatever the mix lane takes.
        const auto nine = makeState (1, { 1, 1, 1, 1, 1, 1, 1, 1 });
        // The mix lane's height depends on that of the whole area, so the loop looks for the first
        // height that leaves exactly 300 px. The 810 px of rows then exceed it by 510.
        for (int lanesHeight = 300; lanesHeight < 600; ++lanesHeight)
        {
            const juce::Rectangle<int> area (0, 0, 400, lanesHeight);
            if (getTracksArea (nine, area).getHeight() != 300)
                continue;
            EXPECT_EQ (getTracksHeight (nine, area), 810);
            EXPECT_EQ (getTracksHeight (nine, area) - getTracksArea (nine, area).getHeight(), 510);
            return;
        }
        // Reached only when no height qualified, so the test can't pass without having compared
        // anything.
        FAIL() << "no lanes area leaves 300 px for the tracks";
    }
}
