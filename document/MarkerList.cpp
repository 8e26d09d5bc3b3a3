/*
 * Keeps the markers, regions and loop of a document in step with edits to its audio, and finds the
 * next item or section for navigation. The free adjust and clip functions hold the rule for one
 * position or range. The MarkerList methods apply those rules to markers directly, and to regions
 * and the loop through mapRanges. Methods that can upset the order sort again before they return,
 * because the section search and later edits count on sorted lists. The navigation functions at
 * the end only read the list.
 */
#include "document/MarkerList.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;

        // An end before the start gives an empty range at the start, so 15 and 10 become 15..15.
        // The insert and clip rules below rely on this.
        Range makeRange (juce::int64 start, juce::int64 end)
        {
            return { start, std::max (start, end) };
        }

        // The return type follows the constness of the list, so one template serves both the
        // editing methods and the const finders.
        template <typename Items>
        auto findById (Items& items, int id) -> decltype (items.data())
        {
            for (auto& item : items)
                if (item.id == id)
                    return &item;

            return nullptr;
        }

        template <typename Item>
        bool removeById (std::vector<Item>& items, int id)
        {
            return std::erase_if (items, [id] (const Item& item) { return item.id == id; }) > 0;
        }

        bool liesWithin (Range inner, Range outer)
        {
            return inner.getStart() >= outer.getStart() && inner.getEnd() <= outer.getEnd();
        }

        // The end counts as inside, unlike in juce::Range::contains, so a marker exactly at the
        // end of a selection is part of it.
        bool containsInclusive (Range range, juce::int64 position)
        {
            return position >= range.getStart() && position <= range.getEnd();
        }

        // Moves a range that keeps its length inside 0..length: the nudge of regions and the loop.
        Range nudgeRange (Range range, juce::int64 offset, juce::int64 length)
        {
            // With a document of 100, the range 10..30 moved by 90 stops at 80..100, and moved by
            // -50 it stops at 0..20. A range longer than the document starts at 0 and still runs
            // past the end, because its length is never cut.
            const auto k = range.getLength();
            const auto start = range.getStart() + offset < 0 ? juce::int64 (0)
                                                             : std::min (std::max (juce::int64 (0), length - k), range.getStart() + offset);
            return makeRange (start, start + k);
        }

        // The next or previous item in (position, id) order: after the item with the id when
        // it exists, else after the position.
        template <typename Item, typename PositionOf>
        int nextInOrder (const std::vector<Item>& items, int id, juce::int64 position, bool forward, PositionOf positionOf)
        {
            // Pointers are sorted because the list is const and its own order does not settle ties
            // by id. With the id as second key, stepping through items at one position visits each
            // of them once.
            std::vector<const Item*> order;
            order.reserve (items.size());

            for (auto& item : items)
                order.push_back (&item);

            std::sort (order.begin(), order.end(), [&] (const Item* a, const Item* b)
            {
                const auto pa = positionOf (*a), pb = positionOf (*b);
                return pa != pb ? pa < pb : a->id < b->id;
            });

            // New ids start at 1, so 0 means that no item is given and only the position counts.
            if (id != 0)
            {
                const auto found = std::find_if (order.begin(), order.end(), [id] (const Item* item) { return item->id == id; });

                if (found != order.end())
                {
                    // A known item at either end gives 0: there is no wrap and no fallback to the
                    // position.
                    if (forward)
                        return std::next (found) != order.end() ? (*std::next (found))->id : 0;

                    return found != order.begin() ? (*std::prev (found))->id : 0;
                }
            }

            // The comparisons are strict, so items at the position itself are skipped. With ids 1
            // and 2 at 10 and id 3 at 20, going forward from id 1 gives 2, but from position 10
            // without an id gives 3.
            if (forward)
            {
                for (auto* item : order)
                    if (positionOf (*item) > position)
                        return item->id;

                return 0;
            }

            for (auto it = order.rbegin(); it != order.rend(); ++it)
                if (positionOf (**it) < position)
                    return (*it)->id;

            return 0;
        }
    }

    //==============================================================================
    Range adjustRangeForInsert (Range range, juce::int64 position, juce::int64 length)
    {
        // The start moves when it is at the position, the end only when it is past it. Inserting 5
        // at 10 turns 10..20 into 15..25 and 5..20 into 5..25, and leaves 0..10 alone. An empty
        // range at 10 would get start 15 and end 10, which makeRange turns into 15..15.
        const auto start = range.getStart() >= position ? range.getStart() + length : range.getStart();
        const auto end = range.getEnd() > position ? range.getEnd() + length : range.getEnd();
        return makeRange (start, end);
    }

    Range clipRangeToLength (Range range, juce::int64 length)
    {
        // With a length of 100, 80..120 becomes 80..100. A range wholly outside becomes empty:
        // 110..120 gives 110..110, which clipTo then drops.
        const auto start = std::max (juce::int64 (0), range.getStart());
        return makeRange (start, std::min (range.getEnd(), std::max (juce::int64 (0), length)));
    }

    juce::int64 adjustPositionForErase (juce::int64 position, Range erased)
    {
        // Erasing 10..20 takes 25 to 15, and takes 20 and 15 both to 10, while 10 and anything
        // before it stay.
        if (position >= erased.getEnd())
            return position - erased.getLength();

        if (position > erased.getStart())
            return erased.getStart();

        return position;
    }

    Range adjustRangeForErase (Range range, Range erased)
    {
        // A range that reaches into the erased stretch is shortened, and one inside it becomes
        // empty: with 10..20 erased, 5..15 gives 5..10 and 12..18 gives 10..10.
        return makeRange (adjustPositionForErase (range.getStart(), erased),
                          adjustPositionForErase (range.getEnd(), erased));
    }

    juce::int64 adjustPositionForReplace (juce::int64 position, Range replaced, juce::int64 newLength)
    {
        // Replacing 100..200 with 50 samples takes 150 to 125 and 250 to 200. The start is tested
        // first, so when the replaced range is empty a position on it stays put, where
        // adjustRangeForInsert would move a range starting there. The two tests together also keep
        // the division below from meeting a zero length.
        const auto s = replaced.getStart(), e = replaced.getEnd();

        if (position <= s)
            return position;

        if (position >= e)
            return position + newLength - (e - s);

        // s < position < e, so the range is not empty here.
        const auto scaled = (double) newLength * (double) (position - s) / (double) (e - s);
        return s + (juce::int64) std::llround (scaled);
    }

    Range adjustRangeForReplace (Range range, Range replaced, juce::int64 newLength)
    {
        return makeRange (adjustPositionForReplace (range.getStart(), replaced, newLength),
                          adjustPositionForReplace (range.getEnd(), replaced, newLength));
    }

    //==============================================================================
    int MarkerList::addMarker (juce::int64 position, const juce::String& name, bool anchored)
    {
        const auto id = nextId++;
        markers.push_back ({ id, position, name, anchored });
        // The sort is stable and the new marker was appended, so it ends up after those already at
        // the same position.
        sortMarkers();
        return id;
    }

    int MarkerList::addRegion (Range range, const juce::String& name)
    {
        const auto id = nextId++;
        regions.push_back ({ id, range, name, {} });
        sortRegions();
        return id;
    }

    // Markers and regions share one id counter, so the id of a region matches no marker here.
    // Erasing keeps the order of the rest, so no sort is needed.
    bool MarkerList::removeMarker (int id)   { return removeById (markers, id); }
    bool MarkerList::removeRegion (int id)   { return removeById (regions, id); }

    bool MarkerList::moveMarker (int id, juce::int64 position)
    {
        auto* marker = findById (markers, id);

        if (marker == nullptr)
            return false;

        // Write through the pointer before sorting: afterwards the same address may hold another
        // marker.
        marker->position = std::max (juce::int64 (0), position);
        sortMarkers();
        return true;
    }

    bool MarkerList::renameMarker (int id, const juce::String& name)
    {
        auto* marker = findById (markers, id);

        if (marker != nullptr)
            marker->name = name;

        return marker != nullptr;
    }

    bool MarkerList::renameRegion (int id, const juce::String& name)
    {
        auto* region = findById (regions, id);

        if (region != nullptr)
            region->name = name;

        return region != nullptr;
    }

    bool MarkerList::updateMarker (const Marker& marker)
    {
        auto* existing = findById (markers, marker.id);

        if (existing == nullptr)
            return false;

        *existing = marker;
        // The whole struct was copied, so the position has to be brought back to at least 0, as in
        // moveMarker, before the sort uses it.
        existing->position = std::max (juce::int64 (0), marker.position);
        sortMarkers();
        return true;
    }

    bool MarkerList::updateRegion (const Region& region)
    {
        auto* existing = findById (regions, region.id);

        if (existing == nullptr)
            return false;

        // The fields are copied one by one, so a field added to Region must be added here too,
        // whereas updateMarker copies the whole struct.
        existing->range = region.range;
        existing->name = region.name;
        existing->isrc = region.isrc;
        sortRegions();
        return true;
    }

    void MarkerList::sortMarkers()
    {
        std::stable_sort (markers.begin(), markers.end(),
                          [] (const Marker& a, const Marker& b) { return a.position < b.position; });
    }

    void MarkerList::mapRanges (const std::function<Range (Range)>& map, bool dropEmpty)
    {
        // Regions are not sorted again here, so a map must never swap the order of two starts. The
        // insert, erase, replace and clip rules all keep it.
        for (auto& r : regions)
            r.range = map (r.range);

        if (loop.has_value())
            loop->range = map (loop->range);

        if (dropEmpty)
        {
            // This also removes regions that were already empty before the map, wherever they lie.
            std::erase_if (regions, [] (const Region& r) { return r.range.isEmpty(); });

            if (loop.has_value() && loop->range.isEmpty())
                loop.reset();
        }
    }

    void MarkerList::sortRegions()
    {
        std::stable_sort (regions.begin(), regions.end(),
                          [] (const Region& a, const Region& b) { return a.range.getStart() < b.range.getStart(); });
    }

    //==============================================================================
    const Marker* MarkerList::findMarker (int id) const   { return findById (markers, id); }
    // Like findMarker, this returns a pointer into the vector, so it must not be kept across a
    // call that adds, removes or sorts items.
    const Region* MarkerList::findRegion (int id) const   { return findById (regions, id); }

    bool MarkerList::hasAnythingIn (Range range) const
    {
        return std::any_of (markers.begin(), markers.end(), [&] (const Marker& m) { return containsInclusive (range, m.position); })
            || std::any_of (regions.begin(), regions.end(), [&] (const Region& r) { return liesWithin (r.range, range); })
            || (loop.has_value() && liesWithin (loop->range, range));
    }

    int MarkerList::removeAllIn (Range range)
    {
        // The tests must match those in hasAnythingIn, so that it is true exactly when something
        // would be removed here. For 10..20 a marker at 20 and a region 12..20 go, but a region
        // 15..25 stays.
        auto removed = (int) std::erase_if (markers, [&] (const Marker& m) { return containsInclusive (range, m.position); });
        removed += (int) std::erase_if (regions, [&] (const Region& r) { return liesWithin (r.range, range); });

        if (loop.has_value() && liesWithin (loop->range, range))
        {
            loop.reset();
            ++removed;
        }

        return removed;
    }

    std::vector<juce::int64> MarkerList::getAllPositions() const
    {
        std::vector<juce::int64> positions;

        for (auto& m : markers)
            positions.push_back (m.position);

        for (auto& r : regions)
        {
            positions.push_back (r.range.getStart());
            positions.push_back (r.range.getEnd());
        }

        if (loop.has_value())
        {
            positions.push_back (loop->range.getStart());
            positions.push_back (loop->range.getEnd());
        }

        // Sorting comes first because std::unique only merges neighbours. The navigation functions
        // also need the ascending order.
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        return positions;
    }

    //==============================================================================
    void MarkerList::adjustForInsert (juce::int64 position, juce::int64 length)
    {
        if (length <= 0)
            return;

        // A marker exactly at the position moves with the audio after it, the same rule as for the
        // start of a range.
        for (auto& m : markers)
            if (m.anchored && m.position >= position)
                m.position += length;

        mapRanges ([&] (Range r) { return adjustRangeForInsert (r, position, length); }, false);

        // Markers that are not anchored stay put, so others can pass them: inserting 5 at 10 moves
        // an anchored marker from 12 to 17, past a loose one at 14.
        sortMarkers();
    }

    void MarkerList::adjustForErase (Range erased)
    {
        if (erased.isEmpty())
            return;

        // This must run before the shift, which would put the markers inside on the start, where
        // they look like those that belong there. Erasing 10..20 removes an anchored marker at 15,
        // but keeps those at 10 and 20, which both end up at 10.
        std::erase_if (markers, [&] (const Marker& m)
        {
            return m.anchored && m.position > erased.getStart() && m.position < erased.getEnd();
        });

        for (auto& m : markers)
            if (m.anchored)
                m.position = adjustPositionForErase (m.position, erased);

        // Regions and a loop that the erasure swallowed are now empty, and the flag drops them.
        mapRanges ([&] (Range r) { return adjustRangeForErase (r, erased); }, true);

        sortMarkers();
    }

    void MarkerList::adjustForReplace (Range replaced, juce::int64 newLength)
    {
        // With an equal length every position maps to itself.
        if (newLength == replaced.getLength())
            return;

        for (auto& m : markers)
            if (m.anchored)
                m.position = adjustPositionForReplace (m.position, replaced, newLength);

        // Unlike after an erasure, ranges that shrink to nothing are kept: replacing 10..20 with
        // nothing leaves a region 12..18 as an empty one at 10.
        mapRanges ([&] (Range r) { return adjustRangeForReplace (r, replaced, newLength); }, false);

        sortMarkers();
    }

    bool MarkerList::nudge (Range range, juce::int64 offset, juce::int64 length)
    {
        bool changed = false;

        for (auto& m : markers)
        {
            if (! containsInclusive (range, m.position))
                continue;

            // Each marker is limited on its own, so spacing can be lost: moving markers at 3 and 8
            // by -10 puts both at 0. Anchored or not makes no difference here.
            const auto moved = m.position + offset < 0 ? juce::int64 (0) : std::min (length, m.position + offset);
            changed = changed || moved != m.position;
            m.position = moved;
        }

        auto nudgeIfStartsInside = [&] (Range& r)
        {
            // The start alone decides. A region that starts inside moves whole even if it ends
            // outside, and one that only reaches in from the left stays.
            if (! containsInclusive (range, r.getStart()))
                return;

            const auto moved = nudgeRange (r, offset, length);
            // A range already held at the edge comes back unchanged, so the result is false when
            // nothing could move.
            changed = changed || moved != r;
            r = moved;
        };

        for (auto& r : regions)
            nudgeIfStartsInside (r.range);

        if (loop.has_value())
            nudgeIfStartsInside (loop->range);

        // Moved items can pass those left behind, so both lists need sorting.
        sortMarkers();
        sortRegions();
        return changed;
    }

    MarkerList MarkerList::extract (Range range) const
    {
        MarkerList result;
        const auto s = range.getStart();

        // The source is sorted and each item shifts by the same amount, so the copy is sorted too.
        // Ids count through the markers first and then the regions. Extracting 100..200 turns a
        // marker at 200 into one at 100 and leaves out a region 150..250.
        for (auto& m : markers)
            if (containsInclusive (range, m.position))
                result.markers.push_back ({ result.nextId++, m.position - s, m.name, m.anchored });

        for (auto& r : regions)
            if (liesWithin (r.range, range))
                result.regions.push_back ({ result.nextId++, makeRange (r.range.getStart() - s, r.range.getEnd() - s), r.name, r.isrc });

        if (loop.has_value() && liesWithin (loop->range, range))
            result.loop = Loop { loop->range - s, loop->mode };

        return result;
    }

    void MarkerList::mergeAt (juce::int64 position, const MarkerList& other)
    {
        // The other list must not be this same object, because these loops append to the vectors
        // of this list while walking those of the other.
        for (auto& m : other.markers)
            markers.push_back ({ nextId++, m.position + position, m.name, m.anchored });

        for (auto& r : other.regions)
            regions.push_back ({ nextId++, makeRange (r.range.getStart() + position, r.range.getEnd() + position), r.name, r.isrc });

        // A loop already here wins, and the other list's loop is then ignored.
        if (other.loop.has_value() && ! loop.has_value())
            loop = Loop { makeRange (other.loop->range.getStart() + position, other.loop->range.getEnd() + position), other.loop->mode };

        // The added items stand behind the old ones before the stable sorts, so at equal positions
        // the old ones stay first.
        sortMarkers();
        sortRegions();
    }

    void MarkerList::clipTo (juce::int64 length)
    {
        // A marker exactly at the length stays, since the end of the document is a valid position.
        std::erase_if (markers, [length] (const Marker& m) { return m.position > length; });

        mapRanges ([length] (Range r) { return clipRangeToLength (r, length); }, true);
    }

    //==============================================================================
    Range getNextSection (const MarkerList& markers, juce::int64 length, Range selection, bool forward, bool extend)
    {
        if (length < 1)
            return {};

        // Boundaries at 0 or at the length are left out, because the search below supplies both
        // ends itself and would otherwise find empty sections.
        std::vector<juce::int64> boundaries;

        for (auto p : markers.getAllPositions())
            if (p > 0 && p < length)
                boundaries.push_back (p);

        // The probe is a position inside the wanted section. Take a length of 100 with boundaries
        // 30 and 60, and the selection 30..60. Forward probes 60 and finds 60..100, backward
        // probes 29 and finds 0..30. From 60..100 forward wraps to probe 0 and gives 0..30, and
        // from 0..30 backward wraps to probe 100 and gives 60..100.
        const auto a = selection.getStart(), b = selection.getEnd();
        bool wrapped = false;
        juce::int64 probe;

        if (forward)
        {
            wrapped = ! (b < length - 1);
            probe = wrapped ? 0 : b;
        }
        else
        {
            wrapped = ! (a > 0);
            probe = wrapped ? length : a - 1;
        }

        // Section starts are 0 and every boundary; section ends are every boundary and length.
        juce::int64 sectionStart = 0;

        // The boundaries ascend, so the last one assigned is the nearest at or before the probe.
        for (auto p : boundaries)
            if (p <= probe)
                sectionStart = p;

        juce::int64 sectionEnd = length;

        for (auto p : boundaries)
        {
            if (p > probe)
            {
                sectionEnd = p;
                break;
            }
        }

        // After a wrap the section replaces the selection even with extend, since joining the two
        // would span everything between them.
        if (! extend || wrapped)
            return makeRange (sectionStart, sectionEnd);

        // In the example above, extending 30..60 forward gives 30..100, and extending it backward
        // gives 0..60.
        if (forward)
            return makeRange (std::min (a, sectionStart), sectionEnd);

        return makeRange (sectionStart, std::max ({ sectionStart, b, sectionEnd }));
    }

    juce::int64 getNextBoundary (const MarkerList& markers, juce::int64 length, juce::int64 position, bool forward)
    {
        const auto positions = markers.getAllPositions();

        if (forward)
        {
            // Items can reach past the document or sit on its edges, hence the test against the
            // length. From a position beyond the length, forward gives the length, which then lies
            // behind it.
            for (auto p : positions)
                if (p > position && p < length)
                    return p;

            return length;
        }

        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            if (*it > 0 && *it < position && *it < length)
                return *it;

        return 0;
    }

    int getNextMarker (const MarkerList& markers, int id, juce::int64 position, bool forward)
    {
        return nextInOrder (markers.markers, id, position, forward, [] (const Marker& m) { return m.position; });
    }

    int getNextRegion (const MarkerList& markers, int id, juce::int64 position, bool forward)
    {
        // Regions are stepped through by their starts alone, so a region that began before the
        // position is not found going forward, even if it ends after it.
        return nextInOrder (markers.regions, id, position, forward, [] (const Region& r) { return r.range.getStart(); });
    }
}
