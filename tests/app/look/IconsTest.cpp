#include "app/look/Icons.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (Icons, DrawsInTheColourAskedAndKnowsOnlyItsOwnNames)
    {
        const juce::Colour lit (0xFF4F7CFF);
        auto power = Icons::get ("power", lit);
        ASSERT_NE (power, nullptr);

        juce::Image image (juce::Image::ARGB, 24, 24, true);
        {
            juce::Graphics g (image);
            power->drawWithin (g, { 0.0f, 0.0f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
        }

        int inked = 0, otherColour = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                    (pixel == lit ? inked : otherColour)++;

        EXPECT_GT (inked, 20);
        EXPECT_EQ (otherColour, 0);

        EXPECT_EQ (Icons::get ("no-such-icon", lit), nullptr);
        EXPECT_EQ (Icons::get ("", lit), nullptr);
        EXPECT_NE (Icons::get ("varn-play-selection", lit), nullptr);
    }
}
