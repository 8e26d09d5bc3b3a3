/*
 * Ranges go into the list in the order given, and each takes its number from its index plus one,
 * so an empty vector leaves the list as it was.
 */
#include "processing/repair/FoundMarkers.h"

#include "document/MarkerList.h"

namespace varn
{
    void addFoundMarkers (MarkerList& markers, const std::vector<juce::Range<juce::int64>>& ranges, bool asMarkers,
                          const juce::String& prefix)
    {
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            const auto name = prefix + " " + juce::String ((juce::int64) i + 1);

            if (asMarkers)
                markers.addMarker (ranges[i].getStart(), name, true);
            else
                markers.addRegion (ranges[i], name);
        }
    }
}
