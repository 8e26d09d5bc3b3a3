/*
 * Edits the markers, regions and loop of a document. Each method copies the current state, changes
 * the marker list in the copy and hands the copy to perform with a label and the present
 * selection, so the state in use is not touched here. Edits that look up an id go to perform only
 * when the marker list reports success.
 */
#include "document/Document.h"
#include "document/Localization.h"

namespace varn
{
    int Document::addMarker (int64 position, const juce::String& name)
    {
        DocumentState edited (*state);
        // The number comes from the count, not from the id: with 3 markers the default is "Marker
        // 4".
        const auto markerName = name.isNotEmpty() ? name : "Marker " + juce::String ((int) edited.markers.markers.size() + 1);
        const int id = edited.markers.addMarker (position, markerName, true);
        perform (tr ("New Marker"), std::move (edited), selection);
        return id;
    }

    int Document::addRegion (Range range, const juce::String& name)
    {
        DocumentState edited (*state);
        const auto regionName = name.isNotEmpty() ? name : "Region " + juce::String ((int) edited.markers.regions.size() + 1);
        const int id = edited.markers.addRegion (range, regionName);
        perform (tr ("New Region"), std::move (edited), selection);
        return id;
    }

    void Document::removeMarker (int id)
    {
        DocumentState edited (*state);

        if (edited.markers.removeMarker (id))
            perform (tr ("Delete Marker"), std::move (edited), selection);
    }

    void Document::removeRegion (int id)
    {
        DocumentState edited (*state);

        if (edited.markers.removeRegion (id))
            perform (tr ("Delete Region"), std::move (edited), selection);
    }

    void Document::moveMarker (int id, int64 position)
    {
        DocumentState edited (*state);

        // The document's end is itself a valid position: in a document of 1000, 1200 lands on
        // 1000.
        if (edited.markers.moveMarker (id, juce::jlimit<int64> (0, getLength(), position)))
            perform (tr ("Move Marker"), std::move (edited), selection);
    }

    void Document::updateMarker (const Marker& marker)
    {
        DocumentState edited (*state);
        auto clamped = marker;
        clamped.position = juce::jlimit<int64> (0, getLength(), marker.position);

        if (edited.markers.updateMarker (clamped))
            perform (tr ("Edit Marker"), std::move (edited), selection);
    }

    void Document::updateRegion (const Region& region)
    {
        // In a document of 1000, -50 to 200 becomes 0 to 200, while 1200 to 1500 collapses to an
        // empty range at 1200 and is dropped below.
        const auto start = std::max<int64> (0, region.range.getStart());
        const auto end = std::max (start, std::min (region.range.getEnd(), getLength()));

        if (start >= end)
            return;

        DocumentState edited (*state);
        auto clamped = region;
        clamped.range = { start, end };

        if (edited.markers.updateRegion (clamped))
            perform (tr ("Edit Region"), std::move (edited), selection);
    }

    void Document::setLoop (std::optional<Loop> loop, const juce::String& name)
    {
        // An empty optional clears the loop. The old loop isn't compared, so each call reaches
        // perform.
        DocumentState edited (*state);
        edited.markers.loop = std::move (loop);
        perform (name, std::move (edited), selection);
    }
}
