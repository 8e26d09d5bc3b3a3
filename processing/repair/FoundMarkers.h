#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    struct MarkerList;

    /** Turns found ranges into numbered markers at their starts (anchored to the audio) or
        into regions: the prefix, a space and the number from 1 ("Sound 1", "Track 2"). */
    void addFoundMarkers (MarkerList& markers, const std::vector<juce::Range<juce::int64>>& ranges, bool asMarkers,
                          const juce::String& prefix);
}
