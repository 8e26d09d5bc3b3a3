/*
 * Checks a history that stores each selection together with the view it was seen in, here a plain
 * double. Recording adds an entry at the current position and stepping moves that position back or
 * forth, returning the entry reached or nothing at either end.
 */
#include "editor/SelectionHistory.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using History = SelectionHistory<double>;
        using Range = History::Range;
    }

    TEST (SelectionHistory, StepsBackAndForthWithTheViews)
    {
        History history;
        history.record ({ 0, 100 }, 1.0);
        history.record ({ 200, 300 }, 2.0);

        auto back = history.step (false);
        ASSERT_TRUE (back);
        EXPECT_EQ (back->first, Range (0, 100));
        EXPECT_EQ (back->second, 1.0);
        EXPECT_FALSE (history.step (false));

        auto forward = history.step (true);
        ASSERT_TRUE (forward);
        EXPECT_EQ (forward->first, Range (200, 300));
        EXPECT_FALSE (history.canStep (true));
    }

    TEST (SelectionHistory, SameSelectionUpdatesItsViewAndNewOneDropsTheForwardEntries)
    {
        History history;
        history.record ({ 0, 100 }, 1.0);
        history.record ({ 0, 100 }, 5.0);
        ASSERT_EQ (history.getEntries().size(), 1u);
        EXPECT_EQ (history.getEntries()[0].second, 5.0);

        history.record ({ 100, 200 }, 1.0);
        history.record ({ 200, 300 }, 1.0);
        history.step (false);
        history.step (false);
        // Two steps back lead to the first of three entries. Recording here drops the two after it
        // and adds the new one, which makes two.
        history.record ({ 50, 60 }, 1.0);
        ASSERT_EQ (history.getEntries().size(), 2u);
        EXPECT_EQ (history.getEntries()[1].first, Range (50, 60));
        EXPECT_FALSE (history.canStep (true));
    }

    TEST (SelectionHistory, KeepsTheLatest32)
    {
        History history;
        // The 33rd entry pushes out the oldest, { 0, 1 }, so stepping back ends at { 1, 2 }.
        for (int i = 0; i < 33; ++i)
            history.record ({ i, i + 1 }, (double) i);
        ASSERT_EQ (history.getEntries().size(), 32u);
        EXPECT_EQ (history.getEntries().front().first, Range (1, 2));

        while (history.canStep (false))
            history.step (false);
        EXPECT_EQ (history.getEntries()[history.getIndex()].first, Range (1, 2));
    }
}
