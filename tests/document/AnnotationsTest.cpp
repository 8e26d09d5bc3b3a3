/*
 * Exercises lanes of text items that carry frame ranges alongside the audio: how a list of items
 * is put in order, how ranges follow edits, and how lanes are looked up, cut out and pasted. Most
 * tests fill a set through addLane, apply an operation and compare the remaining ranges through
 * rangesOf. Ranges are half-open, so an item ending at 200 and one starting at 200 touch without
 * overlapping. A fresh set hands out lane ids from 1, and several tests rely on that.
 */
#include "document/Annotations.h"
#include "RangePrinting.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using Kind = AnnotationLane::Kind;

    Annotation word (juce::int64 start, juce::int64 end, const char* text = "w")
    {
        return { { start, end }, text, 0.5f };
    }

    // Keeps the stored order, so one comparison checks count, order and bounds together; text has
    // to be checked separately where it matters.
    std::vector<Range> rangesOf (const std::vector<Annotation>& items)
    {
        std::vector<Range> ranges;

        for (auto& item : items)
            ranges.push_back (item.range);

        return ranges;
    }

    TEST (Annotations, TidyClampsSortsAndTrimsOverlaps)
    {
        struct Case { std::vector<Annotation> items; std::vector<Range> expected; const char* label; };
        // In an overlap the later item wins: 0..100 is cut at 50, where its successor begins. By
        // the same rule an item sharing its successor's start would shrink to 10..10, which is
        // empty, so just the last of the two remains.
        const Case cases[] {
            { { word (0, 100), word (50, 150) }, { { 0, 50 }, { 50, 150 } }, "overlap trimmed" },
            { { word (10, 20, "a"), word (10, 30, "b") }, { { 10, 30 } }, "same start keeps the last" },
            { { word (-20, 30) }, { { 0, 30 } }, "negative start clamped" },
            { { word (-20, -10) }, {}, "wholly negative dropped" },
            { { word (200, 300), word (0, 100) }, { { 0, 100 }, { 200, 300 } }, "sorted" },
            { { word (5, 5) }, {}, "empty dropped" },
            { { word (40, 20) }, {}, "backwards dropped" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            // The table is const and tidy works in place, so each case needs its own copy.
            auto items = c.items;
            Annotations::tidy (items);
            EXPECT_EQ (rangesOf (items), c.expected);
        }

        // The table compares ranges alone; this repeats the shared-start case to show that the
        // later item's text survives along with its range.
        std::vector<Annotation> kept { word (10, 20, "a"), word (10, 30, "b") };
        Annotations::tidy (kept);
        EXPECT_EQ (kept[0].text, "b");
    }

    TEST (Annotations, ItemsFollowEveryEdit)
    {
        // An insert reads the start of range and length, an erase reads range alone, and a replace
        // reads both.
        struct Case
        {
            enum Kind { insert, erase, replace } kind;
            Range range;
            juce::int64 length;
            std::vector<Range> expected;
            const char* label;
        };

        // Words at [100, 200) and [200, 300).
        const Case cases[] {
            { Case::insert, { 100, 100 }, 50, { { 150, 250 }, { 250, 350 } }, "insert at a word's start moves it" },
            { Case::insert, { 150, 150 }, 50, { { 100, 250 }, { 250, 350 } }, "insert inside lengthens" },
            { Case::insert, { 300, 300 }, 50, { { 100, 200 }, { 200, 300 } }, "insert at the end leaves it" },
            { Case::insert, { 150, 150 }, 0, { { 100, 200 }, { 200, 300 } }, "insert nothing" },
            { Case::erase, { 150, 250 }, 0, { { 100, 150 }, { 150, 200 } }, "erase straddling" },
            { Case::erase, { 50, 250 }, 0, { { 50, 100 } }, "erase containing a word removes it" },
            { Case::erase, { 120, 180 }, 0, { { 100, 140 }, { 140, 240 } }, "erase inside" },
            { Case::replace, { 100, 200 }, 50, { { 100, 150 }, { 150, 250 } }, "replace shorter" },
            { Case::replace, { 150, 250 }, 200, { { 100, 250 }, { 250, 400 } }, "replace longer" },
            { Case::replace, { 100, 300 }, 0, {}, "replace by nothing empties both" },
        };

        // In the "replace longer" case the boundary at 200 lies halfway through the replaced
        // 150..250, so it is expected halfway through the new 150..350, at 250. The end at 300
        // lies beyond the edit and shifts by the 100 extra frames to 400.
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            Annotations set;
            set.addLane ("words", Kind::transcript, { word (100, 200), word (200, 300) }, 0);

            switch (c.kind)
            {
                case Case::insert:  set.adjustForInsert (c.range.getStart(), c.length); break;
                case Case::erase:   set.adjustForErase (c.range); break;
                case Case::replace: set.adjustForReplace (c.range, c.length); break;
            }

            ASSERT_EQ (set.lanes.size(), 1u); // lanes are never removed by edits
            EXPECT_EQ (rangesOf (set.lanes[0].items), c.expected);
        }
    }

    TEST (Annotations, LaneIdsAreNeverReused)
    {
        Annotations set;
        EXPECT_EQ (set.addLane ("a", Kind::labels, {}, 0), 1);
        EXPECT_TRUE (set.removeLane (1));
        EXPECT_FALSE (set.removeLane (1));
        // Removing lane 1 does not free its id, so an id held from before the removal cannot end
        // up naming a different lane.
        EXPECT_EQ (set.addLane ("b", Kind::labels, {}, 0), 2);

        // setItems tidies what it is given: the words arrive unsorted and overlapping, and come
        // out as 0..50 and 50..150.
        EXPECT_TRUE (set.setItems (2, { word (50, 150), word (0, 100) }));
        EXPECT_EQ (rangesOf (set.findLane (2)->items), (std::vector<Range> { { 0, 50 }, { 50, 150 } }));
        EXPECT_FALSE (set.setItems (1, { word (0, 1) }));
    }

    TEST (Annotations, FindLaneTellsSourcesApart)
    {
        Annotations set;
        set.addLane ("chords", Kind::chords, {}, 0);
        const auto channel = set.addLane ("ch 2", Kind::transcript, {}, -2);
        const auto track = set.addLane ("track", Kind::transcript, {}, 3);
        // The main lane is added last, so the lookup by kind alone, which returns the channel
        // lane, shows that the first match in lane order wins and source 0 gets no preference.
        const auto main = set.addLane ("main", Kind::transcript, {}, 0);

        EXPECT_EQ (set.findLane (Kind::transcript)->id, channel);
        EXPECT_EQ (set.findLane (Kind::transcript, 0)->id, main);
        EXPECT_EQ (set.findLane (Kind::transcript, 3)->id, track);
        EXPECT_EQ (set.findLane (Kind::transcript, -2)->id, channel);
        EXPECT_EQ (set.findLane (Kind::transcript, -1), nullptr);
        EXPECT_EQ (set.findLane (Kind::keys), nullptr);
    }

    TEST (Annotations, ExtractKeepsEveryLaneForTheMainAudio)
    {
        Annotations set;
        set.addLane ("words", Kind::transcript, { word (100, 200, "in"), word (200, 260, "out") }, 5);
        set.addLane ("keys", Kind::keys, { word (0, 50) }, -1);

        // Ranges become relative to the start of the extract, so 100..200 turns into 0..100. An
        // item running past the end, such as 200..260, is dropped whole, whereas clipTo would trim
        // it. The keys lane has nothing in range but stays, empty.
        const auto clip = set.extract ({ 100, 250 });
        ASSERT_EQ (clip.lanes.size(), 2u);
        EXPECT_EQ (clip.lanes[0].id, 1);
        EXPECT_EQ (clip.lanes[1].id, 2);
        EXPECT_EQ (clip.lanes[0].source, 0);
        EXPECT_EQ (clip.lanes[1].source, 0);
        ASSERT_EQ (clip.lanes[0].items.size(), 1u);
        EXPECT_EQ (clip.lanes[0].items[0], (Annotation { { 0, 100 }, "in", 0.5f }));
        EXPECT_TRUE (clip.lanes[1].items.empty());
    }

    TEST (Annotations, MergeAtJoinsLanesOfTheSameKindAndName)
    {
        Annotations target;
        target.addLane ("words", Kind::transcript, { word (0, 100, "old"), word (100, 200, "kept") }, 4);

        Annotations clip;
        clip.addLane ("words", Kind::transcript, { word (0, 20, "new") }, 0);
        clip.addLane ("other", Kind::transcript, { word (0, 10) }, 0);
        clip.addLane ("empty", Kind::labels, {}, 0);

        // The clip's items shift by 50, so "new" lands on 50..70 and cuts "old" back to 0..50;
        // "old" does not resume after 70. Items further on are not pushed along, so "kept" stays
        // at 100..200. The clip's empty lane adds nothing to the target.
        target.mergeAt (50, clip);
        ASSERT_EQ (target.lanes.size(), 2u);
        EXPECT_EQ (target.lanes[0].source, 4);

        const auto& merged = target.lanes[0].items;
        EXPECT_EQ (rangesOf (merged), (std::vector<Range> { { 0, 50 }, { 50, 70 }, { 100, 200 } }));
        EXPECT_EQ (merged[1].text, "new");

        EXPECT_EQ (target.lanes[1].name, "other");
        EXPECT_EQ (target.lanes[1].source, 0);
        EXPECT_EQ (rangesOf (target.lanes[1].items), (std::vector<Range> { { 50, 60 } }));
    }

    TEST (Annotations, ClipToKeepsLanes)
    {
        Annotations set;
        set.addLane ("words", Kind::transcript, { word (0, 100), word (100, 200), word (300, 400) }, 0);
        // The word crossing 150 is trimmed to 100..150 and the one starting at 300 goes.
        set.clipTo (150);
        EXPECT_EQ (rangesOf (set.lanes[0].items), (std::vector<Range> { { 0, 100 }, { 100, 150 } }));

        set.clipTo (0);
        ASSERT_EQ (set.lanes.size(), 1u);
        EXPECT_TRUE (set.lanes[0].items.empty());
    }
}
}
