#include <gtest/gtest.h>

#include "document/NumberText.h"

#include <cmath>
#include <limits>
#include <random>

using namespace varn;

namespace
{
    // The text the stream-based formatting gives, which stored values and script lines hold.
    juce::String throughTheStream (double x, int decimals)
    {
        auto text = juce::String (x, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text == "-0" ? juce::String ("0") : text;
    }
}

TEST (NumberText, WithDecimalsWritesWhatTheStreamWrites)
{
    struct Case { double x; int decimals; const char* text; };
    const Case cases[] {
        { 2.5, 3, "2.5" }, { 48000.0, 3, "48000" }, { -0.0, 3, "0" }, { -0.0004, 3, "0" }, { -0.0005, 3, "-0.001" },
        { 0.0625, 3, "0.062" },           // a tie of the binary value rounds to even, as printf does
        { 0.1 + 0.2, 6, "0.3" }, { 1.0e-7, 6, "0" }, { 123456.7890125, 6, "123456.789012" }, { -20.0, 3, "-20" },
        { 999999999999999.0, 3, "999999999999999" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (NumberText::withDecimals (c.x, c.decimals), c.text) << c.x;
        EXPECT_EQ (NumberText::withDecimals (c.x, c.decimals), throughTheStream (c.x, c.decimals)) << c.x;
    }

    // Past the fast path's range and not finite: the stream's own text.
    for (const auto x : { 1.0e15, -3.0e200, std::numeric_limits<double>::infinity(), std::nan ("") })
        EXPECT_EQ (NumberText::withDecimals (x, 3), throughTheStream (x, 3)) << x;

    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> exponent (-8.0, 14.0);
    for (int i = 0; i < 200000; ++i)
    {
        const auto x = (random() % 2 == 0 ? -1.0 : 1.0) * std::pow (10.0, exponent (random));
        const auto decimals = i % 2 == 0 ? 3 : 6;
        ASSERT_EQ (NumberText::withDecimals (x, decimals), throughTheStream (x, decimals)) << x << " " << decimals;
    }
}
