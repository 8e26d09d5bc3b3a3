/*
 * Keeps lanes of text annotations over a sample timeline and moves them along as the audio under
 * them is edited. Lanes reached through addLane, setItems, adjustForReplace and mergeAt pass
 * through tidy, which leaves their items sorted by start, non-empty and without overlaps. The
 * insert, erase and clip edits only map each range through a shared range helper, with no new
 * sort. For copy and paste, extract builds a separate set with positions counted from zero, and
 * mergeAt shifts such a set to its destination.
 */
#include "document/Annotations.h"
#include "document/MarkerList.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;

        Range makeRange (juce::int64 start, juce::int64 end)
        {
            return { start, std::max (start, end) };
        }

        void removeEmpty (std::vector<Annotation>& items)
        {
            std::erase_if (items, [] (const Annotation& a) { return a.range.isEmpty(); });
        }

        template <typename Function>
        void forEachItem (std::vector<AnnotationLane>& lanes, Function&& function)
        {
            for (auto& lane : lanes)
                for (auto& item : lane.items)
                    function (item);
        }
    }

    //==============================================================================
    const AnnotationLane* Annotations::findLane (int id) const
    {
        // The returned pointer points into the lanes vector, so adding or removing a lane can
        // invalidate it.
        for (auto& lane : lanes)
            if (lane.id == id)
                return &lane;

        return nullptr;
    }

    const AnnotationLane* Annotations::findLane (AnnotationLane::Kind kind) const
    {
        for (auto& lane : lanes)
            if (lane.kind == kind)
                return &lane;

        return nullptr;
    }

    const AnnotationLane* Annotations::findLane (AnnotationLane::Kind kind, int source) const
    {
        for (auto& lane : lanes)
            if (lane.kind == kind && lane.source == source)
                return &lane;

        return nullptr;
    }

    AnnotationLane* Annotations::findLaneByKindAndName (AnnotationLane::Kind kind, const juce::String& name)
    {
        for (auto& lane : lanes)
            if (lane.kind == kind && lane.name == name)
                return &lane;

        return nullptr;
    }

    int Annotations::addLane (const juce::String& name, AnnotationLane::Kind kind, std::vector<Annotation> items, int source)
    {
        tidy (items);
        // The counter only goes up here, so removing a lane does not free its id for the next one.
        const auto id = nextLaneId++;
        lanes.push_back ({ id, name, kind, std::move (items), source });
        return id;
    }

    bool Annotations::setItems (int id, std::vector<Annotation> items)
    {
        for (auto& lane : lanes)
        {
            // The lane keeps its id, name, kind and source; with an unknown id the new items are
            // dropped and the result is false.
            if (lane.id == id)
            {
                tidy (items);
                lane.items = std::move (items);
                return true;
            }
        }

        return false;
    }

    bool Annotations::removeLane (int id)
    {
        return std::erase_if (lanes, [id] (const AnnotationLane& lane) { return lane.id == id; }) > 0;
    }

    // Where items overlap, the later start wins and the earlier item loses everything from there
    // on: [0, 100) and [20, 30) become [0, 20) and [20, 30), with nothing left over 30 to 100.
    void Annotations::tidy (std::vector<Annotation>& items)
    {
        for (auto& item : items)
        {
            const auto start = std::max (juce::int64 (0), item.range.getStart());
            item.range = makeRange (start, item.range.getEnd());
        }

        // Empty items must go before the overlap pass, or one at 50 would cut [0, 100) down to [0,
        // 50).
        removeEmpty (items);
        std::stable_sort (items.begin(), items.end(),
                          [] (const Annotation& a, const Annotation& b) { return a.range.getStart() < b.range.getStart(); });

        // Sorted order makes comparing neighbours enough. Of items with equal starts, the last in
        // input order survives, as the others shrink to nothing; hence the stable sort and the
        // second removal.
        for (size_t i = 0; i + 1 < items.size(); ++i)
            if (items[i].range.getEnd() > items[i + 1].range.getStart())
                items[i].range = makeRange (items[i].range.getStart(), items[i + 1].range.getStart());

        removeEmpty (items);
    }

    //==============================================================================
    void Annotations::adjustForInsert (juce::int64 position, juce::int64 length)
    {
        if (length <= 0)
            return;

        forEachItem (lanes, [&] (Annotation& item) { item.range = adjustRangeForInsert (item.range, position, length); });
    }

    void Annotations::adjustForErase (Range erased)
    {
        if (erased.isEmpty())
            return;

        for (auto& lane : lanes)
        {
            for (auto& item : lane.items)
                item.range = adjustRangeForErase (item.range, erased);

            removeEmpty (lane.items);
        }
    }

    void Annotations::adjustForReplace (Range replaced, juce::int64 newLength)
    {
        // A replacement of equal length shifts nothing, so items inside it stay as they are.
        if (newLength == replaced.getLength())
            return;

        for (auto& lane : lanes)
        {
            for (auto& item : lane.items)
                item.range = adjustRangeForReplace (item.range, replaced, newLength);

            tidy (lane.items);
        }
    }

    Annotations Annotations::extract (Range range) const
    {
        Annotations result;

        for (auto& lane : lanes)
        {
            std::vector<Annotation> items;

            for (auto& item : lane.items)
                if (item.range.getStart() >= range.getStart() && item.range.getEnd() <= range.getEnd())
                    items.push_back ({ item.range - range.getStart(), item.text, item.confidence });

            result.addLane (lane.name, lane.kind, std::move (items), 0);
        }

        return result;
    }

    void Annotations::mergeAt (juce::int64 position, const Annotations& other)
    {
        for (auto& otherLane : other.lanes)
        {
            // Lanes are matched by kind and name, because ids belong to one set only.
            auto* target = findLaneByKindAndName (otherLane.kind, otherLane.name);

            if (target == nullptr)
            {
                if (otherLane.items.empty())
                    continue;

                addLane (otherLane.name, otherLane.kind, {}, 0);
                // Fetched after addLane, since growing the vector may move the lanes.
                target = &lanes.back();
            }

            for (auto& item : otherLane.items)
                target->items.push_back ({ item.range + position, item.text, item.confidence });

            // Merged items were appended last, so they win over existing ones with the same start.
            tidy (target->items);
        }
    }

    void Annotations::clipTo (juce::int64 length)
    {
        for (auto& lane : lanes)
        {
            for (auto& item : lane.items)
                item.range = clipRangeToLength (item.range, length);

            removeEmpty (lane.items);
        }
    }
}
