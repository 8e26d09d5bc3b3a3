/*
 * Checks curves made of time and value points, with time running from 0 to 1. fromVar turns a
 * number or a text of time:value pairs into points, and toString writes points back in the same
 * form. getValueAt, isFlat and getAverage then work on the points, whether they were parsed or
 * passed straight to the constructor.
 */
#include <gtest/gtest.h>

#include "processing/ParameterCurve.h"

using varn::ParameterCurve;
using Points = std::vector<ParameterCurve::Point>;

TEST (ParameterCurve, ReadsNumbersAndText)
{
    struct Case { juce::var value; double defaultValue; Points expected; };

    // A plain number becomes a flat pair at 0 and 1. Text times are clamped to that range, then
    // sorted, and missing ends are filled with the nearest value: "0.7:1;0.2:5" gains 5 at time 0
    // and 1 at time 1. Pieces without a colon are dropped, and if no point is left the default
    // value makes a flat curve.
    const Case cases[] = {
        { 3, 0.0, { { 0, 3 }, { 1, 3 } } },
        { 2.5, 0.0, { { 0, 2.5 }, { 1, 2.5 } } },
        { (juce::int64) 7, 0.0, { { 0, 7 }, { 1, 7 } } },
        { true, 0.0, { { 0, 1 }, { 1, 1 } } },
        { "0:3;1:3", 0.0, { { 0, 3 }, { 1, 3 } } },
        { "0.5:-6", 0.0, { { 0, -6 }, { 0.5, -6 }, { 1, -6 } } },
        { "1.5:2;-1:4", 0.0, { { 0, 4 }, { 1, 2 } } },
        { "0.7:1;0.2:5", 0.0, { { 0, 5 }, { 0.2, 5 }, { 0.7, 1 }, { 1, 1 } } },
        { "0.5:1;0.5:2", 0.0, { { 0, 1 }, { 0.5, 1 }, { 0.5, 2 }, { 1, 2 } } }, // equal times keep their order
        { "nonsense", -12.0, { { 0, -12 }, { 1, -12 } } },
        { "", 4.0, { { 0, 4 }, { 1, 4 } } },
        { juce::var(), 4.0, { { 0, 4 }, { 1, 4 } } },
        { "0:x;1:2", 0.0, { { 0, 0 }, { 1, 2 } } }, // an unreadable number reads as 0
        { "0:1;junk;1:2", 0.0, { { 0, 1 }, { 1, 2 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParameterCurve::fromVar (c.value, c.defaultValue).points, c.expected) << c.value.toString();
}

TEST (ParameterCurve, WritesTheShortestText)
{
    struct Case { Points points; const char* text; };

    // Values are written with at most six decimals and no trailing zeros, and a tiny negative
    // number comes out as 0, not -0. Points passed to the constructor are written as they stand,
    // so a single point gets no added ends.
    const Case cases[] = {
        { { { 0, 0 }, { 1, 0 } }, "0:0;1:0" },
        { { { 0, -60 }, { 0.5, 0 }, { 1, -60 } }, "0:-60;0.5:0;1:-60" },
        { { { 0, 3 }, { 1, 3 } }, "0:3;1:3" },
        { { { 0.25, 1.0 / 3.0 } }, "0.25:0.333333" },
        { { { 0.1, 100 } }, "0.1:100" },
        { { { 0, -0.0000001 } }, "0:0" },
        { {}, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParameterCurve (c.points).toString(), juce::String (c.text));

    EXPECT_EQ (ParameterCurve::fromVar (3, 0).toString(), "0:3;1:3");
    // Reading and writing back gives the same text, so a stored curve does not drift.
    EXPECT_EQ (ParameterCurve::fromVar ("0:-12;0.2:-1.5;1:6", 0).toString(), "0:-12;0.2:-1.5;1:6");
}

TEST (ParameterCurve, InterpolatesBetweenPoints)
{
    // Time 0.25 is halfway between 0 and 10, hence 5. Times outside 0 to 1 take the value of the
    // nearest end.
    const ParameterCurve peak ({ { 0, 0 }, { 0.5, 10 }, { 1, 0 } });
    EXPECT_DOUBLE_EQ (peak.getValueAt (0.25), 5.0);
    EXPECT_DOUBLE_EQ (peak.getValueAt (0.5), 10.0);
    EXPECT_DOUBLE_EQ (peak.getValueAt (0.75), 5.0);
    EXPECT_DOUBLE_EQ (peak.getValueAt (-1.0), 0.0);
    EXPECT_DOUBLE_EQ (peak.getValueAt (2.0), 0.0);

    // Two points at one time make a jump. Exactly at that time the earlier point counts; the later
    // one takes over just after it.
    const ParameterCurve step ({ { 0, 1 }, { 0.5, 1 }, { 0.5, 2 }, { 1, 2 } });
    EXPECT_DOUBLE_EQ (step.getValueAt (0.5), 1.0);
    EXPECT_DOUBLE_EQ (step.getValueAt (0.5000001), 2.0);

    EXPECT_DOUBLE_EQ (ParameterCurve().getValueAt (0.5), 0.0);
    EXPECT_DOUBLE_EQ (ParameterCurve ({ { 0.3, 7 } }).getValueAt (0.9), 7.0);
}

TEST (ParameterCurve, FlatnessAndAverage)
{
    EXPECT_TRUE (ParameterCurve().isFlat());
    EXPECT_TRUE (ParameterCurve::fromVar (-6, 0).isFlat());
    // 0.1 + 0.2 misses 0.3 by about 5e-17 and must still count as flat, while a difference of 1e-9
    // must not.
    EXPECT_TRUE (ParameterCurve ({ { 0, 0.1 + 0.2 }, { 1, 0.3 } }).isFlat());
    EXPECT_FALSE (ParameterCurve ({ { 0, 0 }, { 1, 1e-9 } }).isFlat());

    EXPECT_DOUBLE_EQ (ParameterCurve().getAverage(), 0.0);
    EXPECT_DOUBLE_EQ (ParameterCurve ({ { 0.4, 3 } }).getAverage(), 3.0);
    EXPECT_DOUBLE_EQ (ParameterCurve ({ { 0, 0 }, { 1, 10 } }).getAverage(), 5.0);
    // The average is weighted by time: each half averages -30. The plain mean of the three point
    // values would be -40.
    EXPECT_DOUBLE_EQ (ParameterCurve::fromVar ("0:-60;0.5:0;1:-60", 0).getAverage(), -30.0);
}
