#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The geometry of tiling and cascading main windows, apart from the windows themselves: each
    function takes the area to arrange in and the native frame of every window (in the
    windows' order) and gives each window's content bounds. The first window's frame sets the
    smallest cell: 520 × 300 of content plus that frame. */
namespace varn::WindowArrangement
{
    using Frame = juce::BorderSize<int>;

    /** Windows per grid and columns of the grid. */
    struct Grid
    {
        int perLayer = 1;
        int columns = 1;
    };

    /** The grid with the best-shaped cells (width about 1.8 times the height, few empty
        cells) for as many windows as fit cells of at least minWidth × minHeight. */
    Grid chooseGrid (int count, int width, int height, int minWidth, int minHeight);

    /** Grids of windows, one after another, each 28 pixels further in than the last. */
    std::vector<juce::Rectangle<int>> tile (juce::Rectangle<int> area, const std::vector<Frame>& frames);

    /** Overlapping windows 24 pixels apart, a further column started at the top when one would
        leave the area at the bottom. `userSize` is the user's window size, or empty for
        1200 × 760. */
    std::vector<juce::Rectangle<int>> cascade (juce::Rectangle<int> area, const std::vector<Frame>& frames,
                                               juce::Rectangle<int> userSize);

    constexpr int minContentWidth = 520, minContentHeight = 300;
    constexpr int layerOffset = 28, cascadeStep = 24, columnStep = 240, wrapInset = 12;
}
