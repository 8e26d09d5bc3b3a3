/*
 * Checks how markers, regions and the loop follow edits of the audio, and how they are edited,
 * moved, copied and navigated. Shared tables describe one edit each with the expected outcome, and
 * a fresh list is built for every row. Markers and regions draw their ids from one counter and are
 * kept sorted by position, so tests look items up by id when an edit may reorder them. Navigation
 * works on plain positions and a document length, without changing the list.
 */
#include "document/MarkerList.h"
#include "RangePrinting.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;

    Range range (juce::int64 start, juce::int64 end)   { return { start, end }; }

    // One edit of the audio, applied to anything with the three adjust operations.
    struct Edit
    {
        enum Kind { insert, erase, replace } kind;
        Range range;            // insert: the position is range.getStart()
        juce::int64 length = 0; // insert: frames inserted; replace: the new length
        const char* label = "";

        template <typename Target>
        void applyTo (Target& target) const
        {
            switch (kind)
            {
                case insert:  target.adjustForInsert (range.getStart(), length); break;
                case erase:   target.adjustForErase (range); break;
                case replace: target.adjustForReplace (range, length); break;
            }
        }
    };

    // An insertion is stored with an empty range at p; its size travels in length alone.
    Edit insertAt (juce::int64 p, juce::int64 n, const char* label)            { return { Edit::insert, range (p, p), n, label }; }
    Edit eraseOf (juce::int64 s, juce::int64 e, const char* label)             { return { Edit::erase, range (s, e), 0, label }; }
    Edit replaceOf (juce::int64 s, juce::int64 e, juce::int64 m, const char* label) { return { Edit::replace, range (s, e), m, label }; }

    // Every range-shaped item (region, loop) in [100, 200) follows the same table; std::nullopt = gone.
    struct RangeCase { Edit edit; std::optional<Range> expected; };

    // Ranges are half-open, so an insertion at 200 leaves the item alone, while one at 100 pushes
    // it away whole. Erasing 50 to 150 pulls the start to 50 and the end from 200 to 100. A
    // replacement scales the ends that lie inside it: with 150 to 250 becoming 50 long, the end at
    // 200 goes to 150 + 50 * 50 / 100 = 175. An empty replacement at 100 moves just the end,
    // unlike an insertion there.
    const std::vector<RangeCase> rangeCases {
        { insertAt (100, 50, "insert at start"),          range (150, 250) },
        { insertAt (150, 50, "insert inside"),            range (100, 250) },
        { insertAt (200, 50, "insert at end"),            range (100, 200) },
        { insertAt (50, 50, "insert before"),             range (150, 250) },
        { insertAt (150, 0, "insert nothing"),            range (100, 200) },
        { insertAt (150, -10, "insert negative"),         range (100, 200) },
        { eraseOf (50, 150, "erase straddling start"),    range (50, 100) },
        { eraseOf (150, 250, "erase straddling end"),     range (100, 150) },
        { eraseOf (50, 250, "erase containing"),          std::nullopt },
        { eraseOf (100, 200, "erase exactly"),            std::nullopt },
        { eraseOf (120, 180, "erase inside"),             range (100, 140) },
        { eraseOf (0, 50, "erase before"),                range (50, 150) },
        { eraseOf (150, 150, "erase nothing"),            range (100, 200) },
        { replaceOf (150, 250, 50, "replace shorter"),    range (100, 175) },
        { replaceOf (120, 180, 120, "replace longer"),    range (100, 260) },
        { replaceOf (0, 100, 50, "replace before"),       range (50, 150) },
        { replaceOf (50, 150, 100, "replace same length"), range (100, 200) },
        { replaceOf (100, 100, 50, "replace empty at start"), range (100, 250) },
        { replaceOf (100, 200, 0, "replace by nothing"),  range (100, 100) },
    };

    TEST (MarkerListAdjust, RegionFollowsEveryEdit)
    {
        for (auto& c : rangeCases)
        {
            MarkerList list;
            list.addRegion (range (100, 200), "r");
            c.edit.applyTo (list);

            SCOPED_TRACE (c.edit.label);
            // A wrong count has to stop the test, because regions[0] is read next.
            ASSERT_EQ (list.regions.size(), c.expected.has_value() ? 1u : 0u);

            if (c.expected)
            {
                EXPECT_EQ (list.regions[0].range, *c.expected);
            }
        }
    }

    TEST (MarkerListAdjust, LoopFollowsEveryEdit)
    {
        for (auto& c : rangeCases)
        {
            MarkerList list;
            // A mode is set so that the test also notices an edit that moves the range but resets
            // the mode.
            list.loop = Loop { range (100, 200), Loop::alternating };
            c.edit.applyTo (list);

            SCOPED_TRACE (c.edit.label);
            // A replacement never removes anything, so an emptied loop survives it.
            const bool expectLoop = c.expected.has_value() && (c.edit.kind == Edit::replace || ! c.expected->isEmpty());
            ASSERT_EQ (list.loop.has_value(), expectLoop);

            if (expectLoop)
            {
                EXPECT_EQ (list.loop->range, *c.expected);
                EXPECT_EQ (list.loop->mode, Loop::alternating);
            }
        }
    }

    TEST (MarkerListAdjust, AnchoredMarkersFollowTheAudioAndOthersStay)
    {
        // An insertion at the marker pushes it along, whereas an empty replacement at the same
        // place leaves it. An erasure keeps markers on both of its edges and removes those
        // strictly between. A replacement scales the distance from its start: at half the length
        // 150 becomes 125, and 101 becomes 100.5, which rounds to 101.
        struct Case { Edit edit; juce::int64 position; std::optional<juce::int64> expected; };

        const Case cases[] {
            { insertAt (100, 50, "insert at marker"),   100, 150 },
            { insertAt (101, 50, "insert after"),       100, 100 },
            { insertAt (99, 50, "insert before"),       100, 150 },
            { insertAt (100, 0, "insert nothing"),      100, 100 },
            { eraseOf (100, 200, "at erase start"),     100, 100 },
            { eraseOf (100, 200, "inside erase"),       150, std::nullopt },
            { eraseOf (100, 200, "at erase end"),       200, 100 },
            { eraseOf (100, 200, "after erase"),        250, 150 },
            { replaceOf (100, 200, 50, "inside"),       150, 125 },
            { replaceOf (100, 200, 50, "half rounds away from zero"), 101, 101 },
            { replaceOf (100, 200, 50, "after"),        300, 250 },
            { replaceOf (100, 200, 300, "longer"),      150, 250 },
            { replaceOf (100, 100, 50, "empty replace at marker"), 100, 100 },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.edit.label);
            MarkerList list;
            // The order of these calls fixes the ids, 1 for the anchored marker and 2 for the free
            // one. Both start at the same position, so any difference afterwards comes from the
            // anchoring.
            list.addMarker (c.position, "anchored", true);
            list.addMarker (c.position, "free", false);
            c.edit.applyTo (list);

            const auto* anchored = list.findMarker (1);
            ASSERT_EQ (anchored != nullptr, c.expected.has_value());

            if (c.expected)
            {
                EXPECT_EQ (anchored->position, *c.expected);
            }

            // A free marker stays where it is even when the audio around it is erased.
            ASSERT_NE (list.findMarker (2), nullptr);
            EXPECT_EQ (list.findMarker (2)->position, c.position);
        }
    }

    TEST (MarkerListAdjust, MarkersStaySortedAfterAnEdit)
    {
        MarkerList list;
        list.addMarker (150, "free", false);
        list.addMarker (100, "anchored", true);
        // The anchored marker moves from 100 to 200 and passes the free one, which stays at 150,
        // so the list has to be sorted again after the edit.
        list.adjustForInsert (0, 100);

        ASSERT_EQ (list.markers.size(), 2u);
        EXPECT_EQ (list.markers[0].name, "free");
        EXPECT_EQ (list.markers[1].position, 200);
    }

    TEST (MarkerListAdjust, EraseRemovesRegionsThatWereAlreadyEmpty)
    {
        MarkerList list;
        // This region is empty and far from the erased frames 0 to 10, yet the erasure removes it
        // along with those it empties itself. The other region just moves back by 10.
        list.addRegion (range (500, 500), "empty");
        list.addRegion (range (600, 700), "kept");
        list.adjustForErase (range (0, 10));

        ASSERT_EQ (list.regions.size(), 1u);
        EXPECT_EQ (list.regions[0].range, range (590, 690));
    }

    //==============================================================================
    TEST (MarkerListEditing, IdsAreSharedAndNeverReused)
    {
        MarkerList list;
        EXPECT_EQ (list.addMarker (10, "a", true), 1);
        EXPECT_EQ (list.addRegion (range (0, 5), "r"), 2);
        EXPECT_TRUE (list.removeMarker (1));
        EXPECT_FALSE (list.removeMarker (1));
        // Id 1 is free again after the removal but is not handed out; the counter goes on with 3,
        // so an id kept elsewhere cannot come to mean another item.
        EXPECT_EQ (list.addMarker (10, "b", true), 3);
        EXPECT_EQ (list.nextId, 4);
    }

    TEST (MarkerListEditing, SortsAreStableAndMovesClampAtZero)
    {
        MarkerList list;
        list.addMarker (50, "first", true);
        list.addMarker (50, "second", true);
        list.addMarker (10, "third", true);
        // Sorting by position puts 10 first, and the two markers at 50 keep the order in which
        // they were added.
        EXPECT_EQ (list.markers[0].name, "third");
        EXPECT_EQ (list.markers[1].name, "first");
        EXPECT_EQ (list.markers[2].name, "second");

        // Id 3 is the marker named third. A target below 0 is limited to 0, and an unknown id is
        // reported by false.
        EXPECT_TRUE (list.moveMarker (3, -20));
        EXPECT_EQ (list.findMarker (3)->position, 0);
        EXPECT_FALSE (list.moveMarker (99, 0));

        list.addRegion (range (300, 400), "late");
        const auto early = list.addRegion (range (350, 360), "early");
        // An update replaces all fields of the region with the same id and sorts again: its start
        // drops from 350 to 20, which puts it before the one at 300.
        EXPECT_TRUE (list.updateRegion ({ early, range (20, 30), "moved", "ISRC" }));
        EXPECT_EQ (list.regions[0].name, "moved");
        EXPECT_EQ (list.regions[0].isrc, "ISRC");

        // An update limits the position just as a move does.
        EXPECT_TRUE (list.updateMarker ({ 1, -5, "renamed", false }));
        EXPECT_EQ (list.findMarker (1)->position, 0);
        EXPECT_EQ (list.findMarker (1)->name, "renamed");
        EXPECT_FALSE (list.findMarker (1)->anchored);
    }

    TEST (MarkerListEditing, RemoveAllInTakesWhatHasAnythingInFinds)
    {
        MarkerList list;
        // Markers count on both edges of the range, so 100 and 200 are in and 201 is out, whether
        // anchored or not.
        list.addMarker (100, "at start", true);
        list.addMarker (200, "at end", false);
        list.addMarker (201, "outside", true);
        list.addRegion (range (100, 200), "inside");
        // A region has to lie wholly inside to be removed, so this one stays because it ends at
        // 250.
        list.addRegion (range (150, 250), "straddling");
        list.loop = Loop { range (120, 180), 0 };

        EXPECT_TRUE (list.hasAnythingIn (range (100, 200)));
        EXPECT_FALSE (list.hasAnythingIn (range (300, 400)));
        // The four are two markers, one region and the loop, which counts as an item too.
        EXPECT_EQ (list.removeAllIn (range (100, 200)), 4);
        EXPECT_FALSE (list.loop.has_value());
        ASSERT_EQ (list.markers.size(), 1u);
        ASSERT_EQ (list.regions.size(), 1u);
        EXPECT_EQ (list.regions[0].name, "straddling");
    }

    TEST (MarkerListEditing, AllPositionsAreSortedAndUnique)
    {
        MarkerList list;
        list.addMarker (300, "m", true);
        list.addRegion (range (100, 300), "r");
        // juce::Range raises an end below the start to the start, so this loop is empty at 100.
        // Both of its ends coincide with the region's start and must be listed once.
        list.loop = Loop { range (100, 50), 0 };
        EXPECT_EQ (list.getAllPositions(), (std::vector<juce::int64> { 100, 300 }));
    }

    //==============================================================================
    TEST (MarkerListMoves, NudgeKeepsItemsInsideTheDocument)
    {
        MarkerList list;
        list.addMarker (100, "free", false);
        list.addRegion (range (100, 300), "r");
        list.loop = Loop { range (150, 250), 0 };

        auto late = list;
        // Items stop at the document's end without being shortened: the region of 200 frames would
        // start at 1000 and is held at 800, and the loop of 100 frames at 900. Both reach beyond
        // the given range and still move, and so does the free marker.
        EXPECT_TRUE (late.nudge (range (100, 200), 900, 1000));
        EXPECT_EQ (late.markers[0].position, 1000);
        EXPECT_EQ (late.regions[0].range, range (800, 1000));
        EXPECT_EQ (late.loop->range, range (900, 1000));

        auto early = list;
        // Going back is limited at 0 for each item on its own, so the distances between items may
        // change while their lengths do not.
        EXPECT_TRUE (early.nudge (range (100, 200), -500, 1000));
        EXPECT_EQ (early.markers[0].position, 0);
        EXPECT_EQ (early.regions[0].range, range (0, 200));
        EXPECT_EQ (early.loop->range, range (0, 100));

        auto untouched = list;
        // With nothing in the range the result is false and the list stays equal to the original.
        EXPECT_FALSE (untouched.nudge (range (400, 500), 10, 1000));
        EXPECT_EQ (untouched, list);
    }

    TEST (MarkerListMoves, ExtractRenumbersAndMergeAtAddsFreshIds)
    {
        MarkerList list;
        list.addRegion (range (150, 180), "region");
        list.addMarker (200, "at end", true);
        list.addMarker (99, "outside", true);
        list.addMarker (100, "at start", false);
        list.loop = Loop { range (110, 190), Loop::backward };

        // The clip counts positions from the start of the range and numbers its items afresh,
        // markers in position order first and then regions. The region that had id 1 therefore
        // gets 3, and its range 150 to 180 becomes 50 to 80. As in removeAllIn, a marker on the
        // closing edge belongs to the range.
        const auto clip = list.extract (range (100, 200));
        ASSERT_EQ (clip.markers.size(), 2u);
        EXPECT_EQ (clip.markers[0], (Marker { 1, 0, "at start", false }));
        EXPECT_EQ (clip.markers[1], (Marker { 2, 100, "at end", true }));
        ASSERT_EQ (clip.regions.size(), 1u);
        EXPECT_EQ (clip.regions[0].id, 3);
        EXPECT_EQ (clip.regions[0].range, range (50, 80));
        EXPECT_EQ (clip.loop->range, range (10, 90));
        EXPECT_EQ (clip.nextId, 4);

        MarkerList target;
        target.addMarker (0, "existing", true);
        target.loop = Loop { range (0, 10), Loop::forward };
        // The clip's ids would collide with the marker already there, so merged items take the
        // next free ones: 2 and 3 for the markers, 4 for the region. Positions are shifted by
        // 1000.
        target.mergeAt (1000, clip);

        ASSERT_EQ (target.markers.size(), 3u);
        EXPECT_EQ (target.markers[1], (Marker { 2, 1000, "at start", false }));
        EXPECT_EQ (target.markers[2].id, 3);
        EXPECT_EQ (target.regions[0].id, 4);
        EXPECT_EQ (target.regions[0].range, range (1050, 1080));
        // A loop that the target already has wins over the clip's.
        EXPECT_EQ (target.loop->range, range (0, 10));

        MarkerList empty;
        // Without a loop of its own, the target takes the clip's with its mode, shifted like
        // everything else.
        empty.mergeAt (1000, clip);
        EXPECT_EQ (empty.loop->range, range (1010, 1090));
        EXPECT_EQ (empty.loop->mode, Loop::backward);
    }

    TEST (MarkerListMoves, ClipToCutsEverythingBeyondTheEnd)
    {
        MarkerList list;
        list.addMarker (0, "zero", true);
        list.addMarker (500, "at end", true);
        list.addMarker (501, "beyond", false);
        list.addRegion (range (400, 600), "cut");
        list.addRegion (range (600, 700), "gone");
        list.loop = Loop { range (100, 900), 0 };

        // The copy leaves list whole for the second cut below.
        auto clipped = list;
        // A marker exactly on the new end stays and one frame later is dropped. Regions and loop
        // are shortened to the end, and a region that starts beyond it is removed.
        clipped.clipTo (500);
        EXPECT_EQ (clipped.markers.size(), 2u);
        ASSERT_EQ (clipped.regions.size(), 1u);
        EXPECT_EQ (clipped.regions[0].range, range (400, 500));
        EXPECT_EQ (clipped.loop->range, range (100, 500));

        // At length 0 a region or loop would have no frames left and goes, while a marker at 0 is
        // still on the end.
        list.clipTo (0);
        ASSERT_EQ (list.markers.size(), 1u);
        EXPECT_EQ (list.markers[0].name, "zero");
        EXPECT_TRUE (list.regions.empty());
        EXPECT_FALSE (list.loop.has_value());
    }

    //==============================================================================
    TEST (MarkerNavigation, NextSection)
    {
        // Together with the ends of the document these markers give the sections 0 to 100, 100 to
        // 300 and 300 to 1000.
        MarkerList list;
        list.addMarker (100, "a", true);
        list.addMarker (300, "b", true);

        // Forward looks at the selection's end: 100 lies on a boundary and leads to 100 to 300,
        // while 50 lies inside a section and selects that one from its start. Both 999, the last
        // frame, and 1000 wrap to the first section. Backward looks at the start in the same way.
        // Extending joins the old selection with the new section, except after a wrap, where the
        // join would span the whole document.
        struct Case { Range selection; bool forward, extend; Range expected; const char* label; };
        const Case cases[] {
            { range (0, 0), true, false, range (0, 100), "from the start" },
            { range (0, 100), true, false, range (100, 300), "end on a boundary moves on" },
            { range (0, 50), true, false, range (0, 100), "end inside a section selects it" },
            { range (300, 999), true, false, range (0, 100), "end at L - 1 wraps" },
            { range (300, 1000), true, false, range (0, 100), "end at L wraps" },
            { range (0, 100), true, true, range (0, 300), "extend forward" },
            { range (300, 999), true, true, range (0, 100), "no extend after a wrap" },
            { range (300, 1000), false, false, range (100, 300), "backward" },
            { range (0, 100), false, false, range (300, 1000), "backward from 0 wraps" },
            { range (300, 1000), false, true, range (100, 1000), "extend backward" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            EXPECT_EQ (getNextSection (list, 1000, c.selection, c.forward, c.extend), c.expected);
        }

        // Without markers the whole document is one section.
        EXPECT_EQ (getNextSection ({}, 1000, range (0, 10), true, false), range (0, 1000));
        // A document of length 0 has to give an empty range instead of searching for a section.
        EXPECT_EQ (getNextSection (list, 0, range (0, 10), true, false), range (0, 0));
    }

    TEST (MarkerNavigation, NextBoundaryStaysInsideTheDocument)
    {
        MarkerList list;
        list.addMarker (0, "zero", true);
        list.addMarker (1000, "end", true);
        list.addRegion (range (200, 400), "r");

        // Both ends of a region count as boundaries. The search goes strictly past the given
        // position, so from 200 the answer is 400 and not 200 again.
        EXPECT_EQ (getNextBoundary (list, 1000, 0, true), 200);
        EXPECT_EQ (getNextBoundary (list, 1000, 200, true), 400);
        EXPECT_EQ (getNextBoundary (list, 1000, 400, true), 1000);
        EXPECT_EQ (getNextBoundary (list, 1000, 400, false), 200);
        EXPECT_EQ (getNextBoundary (list, 1000, 200, false), 0);
    }

    TEST (MarkerNavigation, NextMarkerAndRegion)
    {
        MarkerList list;
        // The ids are 1, 2 and 3 in the order of adding, so the position order is b, a, late.
        const auto late = list.addMarker (500, "late", true);
        const auto b = list.addMarker (100, "b", true);
        const auto a = list.addMarker (100, "a", true);

        EXPECT_EQ (getNextMarker (list, b, 0, true), a);      // same position: id order
        EXPECT_EQ (getNextMarker (list, a, 0, true), late);
        EXPECT_EQ (getNextMarker (list, late, 0, true), 0);   // no wrap
        EXPECT_EQ (getNextMarker (list, b, 0, false), 0);
        EXPECT_EQ (getNextMarker (list, 99, 100, true), late); // unknown id: by position
        // A search by position excludes the position itself: going back from 100 finds nothing,
        // and 0 stands for no marker.
        EXPECT_EQ (getNextMarker (list, 0, 100, false), 0);
        // From 101 both markers at 100 qualify, and the nearer one in list order is a, with the
        // higher id.
        EXPECT_EQ (getNextMarker (list, 0, 101, false), a);

        const auto r1 = list.addRegion (range (50, 60), "r1");
        const auto r2 = list.addRegion (range (10, 20), "r2");
        // Regions follow the order of their starts, not of their ids: r2 starts at 10 and comes
        // before r1 at 50.
        EXPECT_EQ (getNextRegion (list, r2, 0, true), r1);
        // The region starting exactly at 10 is passed over, as with markers.
        EXPECT_EQ (getNextRegion (list, 0, 10, true), r1);
        EXPECT_EQ (getNextRegion (list, 0, 50, false), r2);
    }
}
}
