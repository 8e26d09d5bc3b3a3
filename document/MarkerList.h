#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    /** A named position. An anchored marker belongs to the audio and moves (or goes) with
        it; one that is not anchored stays at its time through inserts, erasures and
        replacements. */
    struct Marker
    {
        int id = 0;
        juce::int64 position = 0;
        juce::String name;
        bool anchored = false;

        bool operator== (const Marker&) const = default;
    };

    /** A named range of the audio, with an optional ISRC code. */
    struct Region
    {
        int id = 0;
        juce::Range<juce::int64> range;
        juce::String name;
        juce::String isrc;

        bool operator== (const Region&) const = default;
    };

    /** The document's loop. */
    struct Loop
    {
        enum Mode { forward = 0, backward = 1, alternating = 2 };

        juce::Range<juce::int64> range;
        int mode = forward;

        bool operator== (const Loop&) const = default;
    };

    //==============================================================================
    /** The markers, regions and loop of one document, kept in step with every edit of
        its audio. A plain value: document states hold one, edits change a copy.

        Markers stay sorted by position (stable), regions by start (stable). Ids come
        from one counter shared by markers and regions and are never reused.
    */
    struct MarkerList
    {
        std::vector<Marker> markers;
        std::vector<Region> regions;
        std::optional<Loop> loop;
        int nextId = 1;

        bool operator== (const MarkerList&) const = default;

        //==============================================================================
        int addMarker (juce::int64 position, const juce::String& name, bool anchored);
        int addRegion (juce::Range<juce::int64> range, const juce::String& name);
        bool removeMarker (int id);
        bool removeRegion (int id);
        /** Moves the first marker with the id; a negative position becomes 0. */
        bool moveMarker (int id, juce::int64 position);
        bool renameMarker (int id, const juce::String& name);
        bool renameRegion (int id, const juce::String& name);
        /** Overwrites every field of the marker with the same id. */
        bool updateMarker (const Marker& marker);
        /** Overwrites range, name and isrc of the region with the same id. */
        bool updateRegion (const Region& region);
        void sortMarkers();

        //==============================================================================
        const Marker* findMarker (int id) const;
        const Region* findRegion (int id) const;
        /** True when a marker lies in [start, end] or a region or the loop lies wholly
            inside it (both ends inclusive). */
        bool hasAnythingIn (juce::Range<juce::int64> range) const;
        /** Removes what hasAnythingIn finds; returns the count, a cleared loop counting 1. */
        int removeAllIn (juce::Range<juce::int64> range);
        /** Marker positions, region and loop ends, ascending without duplicates. */
        std::vector<juce::int64> getAllPositions() const;

        //==============================================================================
        void adjustForInsert (juce::int64 position, juce::int64 length);
        void adjustForErase (juce::Range<juce::int64> erased);
        void adjustForReplace (juce::Range<juce::int64> replaced, juce::int64 newLength);

        /** Moves what lies in [start, end] by offset, kept inside 0..length. */
        bool nudge (juce::Range<juce::int64> range, juce::int64 offset, juce::int64 length);
        /** What lies inside [start, end], shifted to start at 0 and numbered from 1. */
        MarkerList extract (juce::Range<juce::int64> range) const;
        /** Adds the items of another list with fresh ids, shifted by position. */
        void mergeAt (juce::int64 position, const MarkerList& other);
        /** Cuts the list to a document of the given length. */
        void clipTo (juce::int64 length);

    private:
        void sortRegions();
        // Maps every region and the loop; with dropEmpty, empty regions go and an empty loop is cleared.
        void mapRanges (const std::function<juce::Range<juce::int64> (juce::Range<juce::int64>)>& map, bool dropEmpty);
    };

    //==============================================================================
    /** The insert rule for one range: a range starting at or after the position moves
        whole, an insertion at its end does not lengthen it. Applies to any length. */
    juce::Range<juce::int64> adjustRangeForInsert (juce::Range<juce::int64> range, juce::int64 position, juce::int64 length);
    /** The range cut to a document of the given length: start at least 0, end at most the length. */
    juce::Range<juce::int64> clipRangeToLength (juce::Range<juce::int64> range, juce::int64 length);
    juce::int64 adjustPositionForErase (juce::int64 position, juce::Range<juce::int64> erased);
    juce::Range<juce::int64> adjustRangeForErase (juce::Range<juce::int64> range, juce::Range<juce::int64> erased);
    /** A position after the replaced stretch shifts by the change of length, one inside it
        scales proportionally (rounded half away from zero), one at or before its start stays. */
    juce::int64 adjustPositionForReplace (juce::int64 position, juce::Range<juce::int64> replaced, juce::int64 newLength);
    juce::Range<juce::int64> adjustRangeForReplace (juce::Range<juce::int64> range, juce::Range<juce::int64> replaced, juce::int64 newLength);

    //==============================================================================
    /** The next (or previous) section between markers, regions and the loop, wrapping at
        the ends; with extend the selection grows by that section instead. */
    juce::Range<juce::int64> getNextSection (const MarkerList& markers, juce::int64 length,
                                             juce::Range<juce::int64> selection, bool forward, bool extend);
    /** The next (or previous) marker, region or loop boundary strictly inside the document;
        the document's end (or 0) when there is none. */
    juce::int64 getNextBoundary (const MarkerList& markers, juce::int64 length, juce::int64 position, bool forward);
    /** The id of the marker after (or before) the one with the id, or, for an unknown id,
        after (or before) the position; 0 for none. */
    int getNextMarker (const MarkerList& markers, int id, juce::int64 position, bool forward);
    int getNextRegion (const MarkerList& markers, int id, juce::int64 position, bool forward);
}
