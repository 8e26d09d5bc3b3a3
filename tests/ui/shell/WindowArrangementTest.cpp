#include "ui/shell/WindowArrangement.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Frame = WindowArrangement::Frame;
        using Rect = juce::Rectangle<int>;

        std::vector<Frame> frames (int count, Frame frame = {}) { return std::vector<Frame> ((size_t) count, frame); }
        const Frame titleBar { 28, 0, 0, 0 };
    }

    TEST (WindowArrangementGeometry, GridChoiceKeepsCellsAboveTheMinimum)
    {
        struct Case { int count, width, height, minWidth, minHeight, perLayer, columns; };
        const Case cases[] = {
            { 1, 1920, 1080, 520, 328, 1, 1 },
            { 10, 1920, 1080, 520, 328, 9, 3 },  // ten 520 × 328 cells do not fit; nine in three columns do
            { 4, 1280, 800, 520, 300, 4, 2 },
            { 5, 1920, 1080, 520, 300, 5, 2 },
            { 5, 2560, 1080, 520, 300, 5, 3 },
            { 3, 400, 200, 520, 300, 1, 1 },     // no cell fits at all
        };
        for (const auto& c : cases)
        {
            const auto grid = WindowArrangement::chooseGrid (c.count, c.width, c.height, c.minWidth, c.minHeight);
            EXPECT_EQ (grid.perLayer, c.perLayer) << c.count << " on " << c.width << " x " << c.height;
            EXPECT_EQ (grid.columns, c.columns) << c.count << " on " << c.width << " x " << c.height;
        }
    }

    TEST (WindowArrangementGeometry, TilingFillsCellsLayerByLayer)
    {
        const Rect area (0, 0, 1920, 1080);

        // One window fills the area, its content below its title bar.
        EXPECT_EQ (WindowArrangement::tile (area, frames (1, titleBar)), std::vector<Rect> { Rect (0, 28, 1920, 1052) });

        // Ten: a 3 × 3 grid of 640 × 360 cells, the tenth alone in a layer 28 pixels in.
        const auto ten = WindowArrangement::tile (area, frames (10, titleBar));
        ASSERT_EQ (ten.size(), 10u);
        EXPECT_EQ (ten[0], Rect (0, 28, 640, 332));
        EXPECT_EQ (ten[4], Rect (640, 360 + 28, 640, 332));
        EXPECT_EQ (ten[8], Rect (1280, 720 + 28, 640, 332));
        EXPECT_EQ (ten[9], Rect (28, 28 + 28, 1892, 1052 - 28));

        // Five in three columns: the second row holds two, each half the width.
        const auto five = WindowArrangement::tile (Rect (0, 0, 2560, 1080), frames (5));
        ASSERT_EQ (five.size(), 5u);
        EXPECT_EQ (five[2], Rect (1706, 0, 854, 540));
        EXPECT_EQ (five[3], Rect (0, 540, 1280, 540));
        EXPECT_EQ (five[4], Rect (1280, 540, 1280, 540));

        // Too small for any cell: every window fills the area, each 28 pixels further in.
        const auto small = WindowArrangement::tile (Rect (10, 20, 400, 200), frames (3));
        EXPECT_EQ (small, (std::vector<Rect> { Rect (10, 20, 400, 200), Rect (38, 48, 372, 172), Rect (66, 76, 344, 144) }));

        // Each window gives up its own frame inside its cell (two stack: 1280 × 400 is the better shape).
        const auto framed = WindowArrangement::tile (Rect (0, 0, 1280, 800), { Frame (20, 2, 3, 4), Frame() });
        EXPECT_EQ (framed, (std::vector<Rect> { Rect (2, 20, 1280 - 6, 400 - 23), Rect (0, 400, 1280, 400) }));

        EXPECT_TRUE (WindowArrangement::tile (area, {}).empty());
        EXPECT_TRUE (WindowArrangement::tile (Rect (0, 0, 0, 500), frames (2)).empty());
    }

    TEST (WindowArrangementGeometry, CascadingStartsFurtherColumnsAtTheTop)
    {
        // 1000 × 400 without frames: windows 520 × 300, 22 pixels down each; five fit a column.
        const auto many = WindowArrangement::cascade (Rect (0, 0, 1000, 400), frames (30), {});
        ASSERT_EQ (many.size(), 30u);
        for (const auto& r : many)
        {
            EXPECT_EQ (r.getWidth(), 520);
            EXPECT_EQ (r.getHeight(), 300);
            EXPECT_TRUE (Rect (0, 0, 1000, 400).contains (r)) << r.toString();
        }
        EXPECT_EQ (many[0].getPosition(), juce::Point<int> (0, 0));
        EXPECT_EQ (many[4].getPosition(), juce::Point<int> (96, 88));
        EXPECT_EQ (many[5].getPosition(), juce::Point<int> (240, 0));   // a column 240 pixels right
        EXPECT_EQ (many[10].getPosition(), juce::Point<int> (480, 0));
        EXPECT_EQ (many[14].getPosition(), juce::Point<int> (480, 88));  // kept inside the right edge
        EXPECT_EQ (many[15].getPosition(), juce::Point<int> (12, 0));   // no further column fits
        EXPECT_EQ (many[20].getPosition(), juce::Point<int> (240, 0));  // and the columns begin again

        // Few windows on a large area take the user's size (or 1200 × 760) plus the frame.
        const auto two = WindowArrangement::cascade (Rect (0, 0, 1920, 1080), frames (2, titleBar), {});
        EXPECT_EQ (two, (std::vector<Rect> { Rect (0, 28, 1200, 760), Rect (24, 28 + 28, 1200, 760) }));
        const auto sized = WindowArrangement::cascade (Rect (100, 50, 1920, 1080), frames (1), Rect (0, 0, 900, 600));
        EXPECT_EQ (sized, std::vector<Rect> { Rect (100, 50, 900, 600) });

        EXPECT_TRUE (WindowArrangement::cascade (Rect (0, 0, 1000, 400), {}, {}).empty());
    }
}
