/*
 * Checks that a progress slice maps a stage's own fraction f to start + f * length for its parent
 * and hands back the parent's answer.
 */
#include <gtest/gtest.h>

#include "document/Progress.h"

#include <vector>

using varn::progressSlice;

TEST (ProgressSlice, MapsFractionsIntoTheParentsRange)
{
    std::vector<double> seen;
    const varn::ProgressCallback parent = [&] (double f) { seen.push_back (f); return true; };

    const auto second = progressSlice (parent, 0.5, 0.25);
    EXPECT_TRUE (second (0.0));
    EXPECT_TRUE (second (1.0));
    EXPECT_TRUE (second (2.0)); // not clamped

    ASSERT_EQ (seen.size(), 3u);
    EXPECT_DOUBLE_EQ (seen[0], 0.5);
    EXPECT_DOUBLE_EQ (seen[1], 0.75);
    EXPECT_DOUBLE_EQ (seen[2], 1.0);
}

TEST (ProgressSlice, PassesOnACancelAndNestsStages)
{
    double last = -1;
    const varn::ProgressCallback parent = [&] (double f) { last = f; return f < 0.6; };

    // Slices compose from the inside out: 0.2 becomes 0.1, then 0.55; 0.8 becomes 0.4, then 0.7,
    // where the parent cancels.
    const auto inner = progressSlice (progressSlice (parent, 0.5, 0.5), 0.0, 0.5);
    EXPECT_TRUE (inner (0.2));
    EXPECT_DOUBLE_EQ (last, 0.55);
    EXPECT_FALSE (inner (0.8));
    EXPECT_DOUBLE_EQ (last, 0.7);
}

TEST (ProgressSlice, IsEmptyForAnEmptyParent)
{
    EXPECT_FALSE (static_cast<bool> (progressSlice ({}, 0.0, 1.0)));
}
