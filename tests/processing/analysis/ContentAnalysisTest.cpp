#include "processing/analysis/ContentAnalysis.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (ContentAnalysis, FramePositionsRoundHalfAwayFromZeroFromTheRangeStart)
    {
        ContentAnalysis analysis;
        analysis.range = { 1000, 100000 };

        struct Case { double rate; size_t frame; juce::int64 position; };

        for (const auto& c : { Case { 48000.0, 0, 1000 }, Case { 48000.0, 3, 2440 }, Case { 22050.0, 1, 1221 },
                               Case { 22050.0, 3, 1662 }, Case { 44100.0, 100, 45100 } })
        {
            analysis.sampleRate = c.rate;
            EXPECT_EQ (analysis.getFramePosition (c.frame), c.position) << c.rate << " " << c.frame;
        }
    }
}
