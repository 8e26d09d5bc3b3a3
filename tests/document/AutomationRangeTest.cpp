/*
 * Checks the text shown to the user for automation parameters, both their names and their values
 * in decibels, pan position or percent.
 */
#include "document/AutomationRange.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    TEST (AutomationRange, Names)
    {
        EXPECT_EQ (AutomationRange::getName (volumeParam), "Volume");
        EXPECT_EQ (AutomationRange::getName (panParam), "Pan");
        EXPECT_EQ (AutomationRange::getName (0xFFFFF), "Pan");
        // Insert and parameter numbers count from 0 in the call and from 1 in the text.
        EXPECT_EQ (AutomationRange::getName (insertParam (0, 4)), "Insert 1 #5");
        EXPECT_EQ (AutomationRange::getName (insertParam (7, 65535)), "Insert 8 #65536");
    }

    TEST (AutomationRange, DescribeValues)
    {
        struct Case { AutomationParam param; float value; const char* expected; };
        // Levels at or below -60 dB read as -inf, while -59.99 still rounds to -60.0. The sign
        // follows the rounded value, so 0.04 and -0.04 both give a bare 0.0.
        const Case cases[] {
            { volumeParam, -60.0f, "-inf dB" }, { volumeParam, -75.0f, "-inf dB" },
            { volumeParam, 0.04f, "0.0 dB" }, { volumeParam, 0.06f, "+0.1 dB" },
            { volumeParam, 3.0f, "+3.0 dB" }, { volumeParam, -6.5f, "-6.5 dB" },
            { volumeParam, -0.04f, "0.0 dB" }, { volumeParam, -59.99f, "-60.0 dB" },
            { panParam, 0.004f, "C" }, { panParam, -0.25f, "25 L" }, { panParam, 1.0f, "100 R" },
            { panParam, 0.125f, "12 R" },   // ties to even
            { insertParam (0, 0), 0.4f, "40%" }, { insertParam (0, 0), 0.005f, "0%" },
        };

        for (auto& c : cases)
            EXPECT_EQ (AutomationRange::describe (c.param, c.value), c.expected) << c.value;
    }
}
}
