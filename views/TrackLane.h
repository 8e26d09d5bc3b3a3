#pragma once

#include "document/DocumentState.h"
#include "document/TrackMixer.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace varn
{
    /** One channel row of one lane of the waveform view: the main audio's rows first, then
        each track's, in document order. The waveform view, the amplitude scale, the mouse
        handling and the track headers all place their lanes through the functions below, so
        they agree to the pixel.
    */
    struct TrackLane
    {
        int sourceId = 0;                   // 0 the main audio, else the track's id
        juce::String name;                  // "Main" (translated) or the track's name
        const EditList* audio = nullptr;    // in the snapshot the lanes were made from; not owned
        int channel = 0;
        juce::Rectangle<int> bounds;        // the channel row
        juce::Rectangle<int> laneBounds;    // the whole lane of the source
    };

    namespace LaneLayout
    {
        constexpr int markerLaneHeight = 18;
        constexpr int markerLaneWithChords = 33;    // with the 15-px chord and key row
        constexpr int minTrackHeight = 90;
        constexpr int minHeightPerWeight = 45;
        constexpr int mixLaneBase = 90;

        /** The mix lane's height in a lanes area of that height; 0 without a mix. */
        int getMixLaneHeight (const DocumentState& state, int lanesHeight);
    }

    //==============================================================================
    /** The top of the lanes area at the mix lane's height, or an empty rectangle at 0,0 when
        the document has no mix. */
    juce::Rectangle<int> getMixLaneBounds (const DocumentState& state, juce::Rectangle<int> lanesArea);
    /** The lanes area below the mix lane. */
    juce::Rectangle<int> getTracksArea (const DocumentState& state, juce::Rectangle<int> lanesArea);
    /** One height per source, the main audio first; they fill the area exactly unless they overflow it. */
    std::vector<float> trackHeightsIn (const DocumentState& state, juce::Rectangle<int> tracksArea);
    /** What the lanes need, never less than the tracks area's height. */
    int getTracksHeight (const DocumentState& state, juce::Rectangle<int> lanesArea);
    /** Every channel row in the tracks area, moved up by the scroll; rows are not clipped. */
    std::vector<TrackLane> layoutTrackLanes (const DocumentState& state, juce::Rectangle<int> lanesArea, int scroll);
    /** Whether the lane's source (or main-audio channel) is heard under mute and solo. */
    bool isLaneAudible (const DocumentState& state, const std::map<int, TrackControls>& controls, const TrackLane& lane);
}
