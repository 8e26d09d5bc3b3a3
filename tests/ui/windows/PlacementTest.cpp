#include "ui/ScreenPlacement.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        const std::vector<juce::Rectangle<int>> screen { { 0, 0, 1280, 800 } };
    }

    TEST (Placement, AWindowStaysWhileItsTitleCanBeReached)
    {
        struct Case { juce::Rectangle<int> area; juce::Rectangle<int> expected; };
        const Case cases[] = {
            { { 1220, 100, 300, 200 }, { 980, 100, 300, 200 } },   // 60 px of the title on screen
            { { 1180, 100, 300, 200 }, { 1180, 100, 300, 200 } },  // 100 px: stays
            { { 1210, 100, 80, 200 }, { 1200, 100, 80, 200 } },    // narrow: whole width needed
            { { 1200, 100, 80, 200 }, { 1200, 100, 80, 200 } },
            { { -200, -100, 1400, 900 }, { 0, 0, 1280, 800 } },    // larger than the screen, title off it
            { { -10, 0, 1400, 900 }, { -10, 0, 1400, 900 } },      // larger, but its title can be reached
            { { 3000, 3000, 400, 300 }, { 880, 500, 400, 300 } },  // on no screen: the first one
            { { 100, 790, 400, 300 }, { 100, 500, 400, 300 } },    // title strip partly below
            { { 100, -5, 400, 300 }, { 100, 0, 400, 300 } },       // title strip partly above
        };
        for (const auto& c : cases)
            EXPECT_EQ (ScreenPlacement::keepReachable (c.area, screen, 28), c.expected) << c.area.toString();
    }

    TEST (Placement, TheScreenSharingMostTakesTheWindowAndEmptyCasesStay)
    {
        const std::vector<juce::Rectangle<int>> two { { 0, 0, 1280, 800 }, { 1280, 0, 1000, 700 } };
        // Title above both screens; most of the window lies on the second.
        EXPECT_EQ (ScreenPlacement::keepReachable ({ 1500, -100, 400, 300 }, two, 28), juce::Rectangle<int> (1500, 0, 400, 300));
        EXPECT_EQ (ScreenPlacement::keepReachable ({ 5, 5, 0, 300 }, two, 28), juce::Rectangle<int> (5, 5, 0, 300));
        EXPECT_EQ (ScreenPlacement::keepReachable ({ 5000, 5, 100, 30 }, {}, 28), juce::Rectangle<int> (5000, 5, 100, 30));
        // Without a title height only the top edge counts.
        EXPECT_EQ (ScreenPlacement::keepReachable ({ 100, 799, 400, 300 }, screen, 0), juce::Rectangle<int> (100, 799, 400, 300));
        EXPECT_EQ (ScreenPlacement::keepReachable ({ 100, 800, 400, 300 }, screen, 0), juce::Rectangle<int> (100, 500, 400, 300));
    }

    TEST (Placement, DrawingExperimentsReadANonZeroInteger)
    {
        for (const auto& [value, expected] : { std::pair<const char*, bool> { "1", true }, { "0", false }, { "abc", false },
                                               { "12x", true }, { "", false } })
        {
            setenv ("VARN_TEST_SWITCH", value, 1);
            EXPECT_EQ (drawingExperiment ("VARN_TEST_SWITCH"), expected) << value;
        }
        unsetenv ("VARN_TEST_SWITCH");
        EXPECT_FALSE (drawingExperiment ("VARN_TEST_SWITCH"));
    }
}
