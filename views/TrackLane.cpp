/*
 * Divides the lanes area into a mix lane on top and one lane per source below, then splits each
 * lane into channel rows. Heights are worked out in floating point from channel counts, and only
 * the edges are rounded to pixels. The functions keep no state, so the same document snapshot,
 * area and scroll give the same lanes to every caller.
 */
#include "views/TrackLane.h"

#include "document/Localization.h"

#include <cmath>

namespace varn
{
    namespace
    {
        /** Nearest, halves to even, of a single-precision value. */
        int rounded (float value)
        {
            return (int) std::nearbyint ((double) value);
        }

        int weightOf (const EditList& audio)
        {
            // At least 1, so a source without channels still gets a lane and the total weight is
            // never zero.
            return std::max (1, audio.getNumChannels());
        }
    }

    int LaneLayout::getMixLaneHeight (const DocumentState& state, int lanesHeight)
    {
        if (! hasMixTrack (state))
            return 0;

        const auto mainChannels = state.audio.getNumChannels();
        // Each main channel counts as a lane once there are more than two, but a track counts once
        // whatever its channels. Stereo main audio and two tracks make 3 lanes and weight 0.5: in
        // 700 pixels, a is 45, b is 0.5 * 700 / 3.5 = 100, and the mix gets 100. In 60 pixels, the
        // limit of half the area cuts 45 to 30.
        const auto lanes = (float) ((mainChannels > 2 ? mainChannels : 1) + (int) state.tracks.size());
        const auto weight = lanes >= 4.0f ? 1.0f : 0.5f;
        const auto a = rounded ((float) mixLaneBase * weight);
        const auto b = rounded (weight * (float) lanesHeight / (lanes + weight));
        return std::max (0, std::min (std::max (a, b), lanesHeight / 2));
    }

    juce::Rectangle<int> getMixLaneBounds (const DocumentState& state, juce::Rectangle<int> lanesArea)
    {
        if (! hasMixTrack (state))
            return {};
        return lanesArea.withHeight (LaneLayout::getMixLaneHeight (state, lanesArea.getHeight()));
    }

    juce::Rectangle<int> getTracksArea (const DocumentState& state, juce::Rectangle<int> lanesArea)
    {
        const auto mix = LaneLayout::getMixLaneHeight (state, lanesArea.getHeight());
        return lanesArea.withTrimmedTop (std::min (lanesArea.getHeight(), mix));
    }

    std::vector<float> trackHeightsIn (const DocumentState& state, juce::Rectangle<int> tracksArea)
    {
        const auto available = tracksArea.getHeight();
        const auto mainWeight = weightOf (state.audio);
        auto total = mainWeight;
        for (auto& track : state.tracks)
            total += weightOf (track.audio);

        // In 200 pixels, stereo main audio and a mono track have weights 2 and 1 and a unit of
        // about 66.7. Main gets 133.3, the track is raised from 66.7 to 90, and the lanes overflow
        // the area.
        const auto unit = std::max ((float) LaneLayout::minHeightPerWeight, (float) available / (float) total);

        std::vector<float> heights;
        heights.reserve (state.tracks.size() + 1);
        const auto mainMinimum = state.audio.getNumChannels() < 3 ? (float) LaneLayout::minTrackHeight : 0.0f;
        heights.push_back (std::max (unit * (float) mainWeight, mainMinimum));
        for (auto& track : state.tracks)
            heights.push_back (std::max (unit * (float) weightOf (track.audio), (float) LaneLayout::minTrackHeight));

        auto sum = 0.0f;
        for (auto h : heights)
            sum += h;
        // The unit is at least the available height over the total weight, so the sum can fall
        // short only through floating-point rounding.
        if (sum > 0.0f && sum < (float) available)
            for (auto& h : heights)
                h *= (float) available / sum;
        return heights;
    }

    int getTracksHeight (const DocumentState& state, juce::Rectangle<int> lanesArea)
    {
        const auto area = getTracksArea (state, lanesArea);
        auto sum = 0.0f;
        for (auto h : trackHeightsIn (state, area))
            sum += h;
        return std::max (rounded (sum), area.getHeight());
    }

    std::vector<TrackLane> layoutTrackLanes (const DocumentState& state, juce::Rectangle<int> lanesArea, int scroll)
    {
        const auto area = getTracksArea (state, lanesArea);
        const auto heights = trackHeightsIn (state, area);

        std::vector<TrackLane> lanes;
        auto y = (float) (area.getY() - scroll);

        for (size_t k = 0; k < heights.size(); ++k)
        {
            // The first height belongs to the main audio, so height k goes with track k - 1.
            const auto* track = k == 0 ? nullptr : &state.tracks[k - 1];
            const auto& audio = track != nullptr ? track->audio : state.audio;

            // Both edges are rounded from the running y, so a lane ends exactly where the next
            // begins. From 0, two heights of 100.4 give lanes of 100 and 101 pixels, without a gap
            // or drift.
            const auto top = rounded (y);
            y += heights[k];
            const auto laneHeight = rounded (y) - top;
            const auto channels = std::max (1, audio.getNumChannels());

            for (int c = 0; c < channels; ++c)
            {
                // Rows share their rounded edges in the same way: 101 pixels for two channels
                // split into 50 and 51.
                const auto r0 = rounded ((float) laneHeight * (float) c / (float) channels);
                const auto r1 = rounded ((float) laneHeight * (float) (c + 1) / (float) channels);

                TrackLane lane;
                lane.sourceId = track != nullptr ? track->id : 0;
                lane.name = track != nullptr ? track->name : tr ("Main");
                // Points into the given state, so the lanes must not be used after that snapshot
                // is gone.
                lane.audio = &audio;
                lane.channel = c;
                lane.bounds = { area.getX(), top + r0, area.getWidth(), r1 - r0 };
                lane.laneBounds = { area.getX(), top, area.getWidth(), laneHeight };
                lanes.push_back (std::move (lane));
            }
        }
        return lanes;
    }

    bool isLaneAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, const TrackLane& lane)
    {
        // Main audio is judged channel by channel, a track as a whole.
        return lane.sourceId != 0 ? isTrackAudible (state, controls, lane.sourceId)
                                  : isMainChannelAudible (state, controls, lane.channel);
    }
}
