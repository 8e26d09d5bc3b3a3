/*
 * Works out window positions with integer arithmetic alone, without touching a window. Tiling asks
 * for a grid first, then cuts the area into cells layer by layer; cascading steps one outer
 * rectangle down and to the right, wrapping into further columns. Both reckon in outer bounds and
 * take each window's own frame off last, so the results are content bounds in the order of the
 * frames. With no frames or an empty area both return an empty list, so a caller can't count on
 * one rectangle per window.
 */
#include "ui/shell/WindowArrangement.h"

#include <cmath>

namespace varn::WindowArrangement
{
    Grid chooseGrid (int count, int width, int height, int minWidth, int minHeight)
    {
        // Tries to fit all windows in one grid first and drops one at a time until some column
        // count gives cells that are large enough.
        for (int n = count; n >= 1; --n)
        {
            double bestScore = 1.0e9;
            int best = 0;
            for (int c = 1; c <= n; ++c)
            {
                const int w = width / c;
                // Rounds up, so a partly filled last row counts: 5 windows in 3 columns need 2
                // rows.
                const int rows = (n + c - 1) / c;
                if (w < minWidth)
                    continue;
                const int h = height / rows;
                if (h < minHeight)
                    continue;
                // The logarithm punishes cells too wide and too narrow alike, and each empty cell
                // adds 0.2. For 4 windows in 1600 × 900 with a 520 × 300 minimum, 2 columns give
                // 800 × 450 and about 0.01, while 3 columns give 533 × 450 with two empty cells
                // and about 0.82.
                const double score = std::abs (std::log (((double) w / (double) h) / 1.8)) + 0.2 * (c * rows - n);
                if (score < bestScore)
                {
                    bestScore = score;
                    best = c;
                }
            }
            if (best > 0)
                return { n, juce::jmax (best, 1) };
            // A single window gives one column whether it fits or not, so trying n = 1 after 2
            // would end in the same result.
            if (n <= 2)
                break;
        }
        return { 1, 1 };
    }

    std::vector<juce::Rectangle<int>> tile (juce::Rectangle<int> area, const std::vector<Frame>& frames)
    {
        const int n = (int) frames.size();
        if (n == 0 || area.getWidth() < 1 || area.getHeight() < 1)
            return {};

        const auto& first = frames.front();
        // The grid is chosen for the full area, so cells of the inset layers can come out smaller
        // than this minimum.
        const auto grid = chooseGrid (n, area.getWidth(), area.getHeight(),
                                      first.getLeftAndRight() + minContentWidth, first.getTopAndBottom() + minContentHeight);

        std::vector<juce::Rectangle<int>> bounds;
        // perLayer is at least 1, which the loop needs to end.
        for (int layer = 0; layer * grid.perLayer < n; ++layer)
        {
            const int inset = layerOffset * layer;
            const int m = juce::jmin (grid.perLayer, n - layer * grid.perLayer);
            const int width = juce::jmax (area.getWidth() - inset, 0);
            const int height = juce::jmax (area.getHeight() - inset, 0);
            const int rows = (m + grid.columns - 1) / grid.columns;

            for (int j = 0; j < m; ++j)
            {
                const auto& frame = frames[(size_t) (layer * grid.perLayer + j)];
                const int row = j / grid.columns;
                // A short last row shares the full width among its windows: with 5 windows in 3
                // columns, the lower two take half each.
                const int inRow = row == rows - 1 ? m - (rows - 1) * grid.columns : grid.columns;
                const int place = j - row * grid.columns;
                // Each edge is divided afresh rather than adding up a rounded cell width, so
                // neighbours meet without gaps: 1000 pixels in 3 cells give edges at 0, 333, 666
                // and 1000.
                const int x0 = place * width / inRow, x1 = (place * width + width) / inRow;
                const int y0 = row * height / rows, y1 = (row * height + height) / rows;
                bounds.emplace_back (area.getX() + inset + x0 + frame.getLeft(), area.getY() + inset + y0 + frame.getTop(),
                                     x1 - x0 - frame.getLeftAndRight(), y1 - y0 - frame.getTopAndBottom());
            }
        }
        return bounds;
    }

    std::vector<juce::Rectangle<int>> cascade (juce::Rectangle<int> area, const std::vector<Frame>& frames,
                                               juce::Rectangle<int> userSize)
    {
        const int n = (int) frames.size();
        const int ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();
        if (n == 0 || aw < 1 || ah < 1)
            return {};

        const auto& first = frames.front();
        const int minWidth = first.getLeftAndRight() + minContentWidth;
        const int minHeight = first.getTopAndBottom() + minContentHeight;
        // The step down is the first frame's top, so a window's title bar stays clear of the next
        // window, but at least 22 for thin or missing frames.
        const int down = first.getTop() < 23 ? 22 : first.getTop();

        const bool haveUserSize = userSize.getWidth() > 0 && userSize.getHeight() > 0;
        const int baseWidth = haveUserSize ? userSize.getWidth() : 1200;
        const int baseHeight = haveUserSize ? userSize.getHeight() : 760;
        // The order of limits matters: leave room for the steps, then keep the minimum, then never
        // exceed the area. Without side frames, 12 windows in 1440 pixels get 1440 - 11 * 24 =
        // 1176 instead of 1200.
        const int outerWidth = juce::jmin (juce::jmax (juce::jmin (baseWidth + first.getLeftAndRight(), aw - (n - 1) * cascadeStep),
                                                       minWidth), aw);
        const int outerHeight = juce::jmin (juce::jmax (juce::jmin (baseHeight + first.getTopAndBottom(), ah - (n - 1) * down),
                                                        minHeight), ah);

        std::vector<juce::Rectangle<int>> bounds;
        int x = ax, y = ay, column = 0;
        for (int i = 0; i < n; ++i)
        {
            if (i > 0 && y > ay && y + outerHeight > ay + ah)
            {
                // A new column needs room for 520 pixels, or for the whole window if narrower. In
                // an area 1440 wide columns start at 240, 480 and 720; 960 + 520 is too much, so
                // the next one goes back to the left, 12 pixels in.
                if (ax + (column + 1) * columnStep + juce::jmin (outerWidth, minContentWidth) <= ax + aw)
                {
                    x = ax + (column + 1) * columnStep;
                    ++column;
                }
                else
                {
                    x = ax + wrapInset;
                    column = 0;
                }
                y = ay;
            }

            // Narrows a window that would pass the right edge, though not below the minimum: at x
            // = 264 in 1440 pixels, 1200 becomes 1176.
            const int unlimited = x + outerWidth <= ax + aw ? outerWidth : juce::jmax (minWidth, ax + aw - x);
            const int w = juce::jmin (unlimited, aw);
            // Where even the minimum width doesn't fit to the right of x, the window moves back
            // left instead.
            const int left = x < ax ? ax : juce::jmin (x, ax + juce::jmax (aw - unlimited, 0));
            const int top = y < ay ? ay : juce::jmin (y, ay + juce::jmax (ah - outerHeight, 0));

            const auto& frame = frames[(size_t) i];
            bounds.emplace_back (left + frame.getLeft(), top + frame.getTop(),
                                 w - frame.getLeftAndRight(), outerHeight - frame.getTopAndBottom());
            x += cascadeStep;
            y += down;
        }
        return bounds;
    }
}
