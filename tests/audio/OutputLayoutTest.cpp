/*
 * Checks how an output layout is parsed from JSON, written back, searched by name and turned into
 * playback routes. The parsing test runs one table of inputs against expected layouts, with the
 * label of the failing case in the trace. The route test feeds makeOutputRoutes a bit set of
 * active device outputs, and the channels it expects count positions among those active outputs,
 * not device output numbers.
 */
#include "audio/OutputLayout.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Output = OutputLayout::Output;

    juce::BigInteger outputsOn (std::initializer_list<int> bits)
    {
        juce::BigInteger active;

        for (auto bit : bits)
            active.setBit (bit);

        return active;
    }

    TEST (OutputLayout, FromJsonClampsAndDropsUnusableGroups)
    {
        struct Case { const char* json; OutputLayout expected; const char* label; };
        // Main starts a pair, so it is kept even and at most 254, the pair 254 and 255: 300 gives
        // 254 and 3 gives 2. A group's channel may reach 255.
        const Case cases[] {
            { R"([{"name":"A","channel":2,"channels":1}])", { { { "A", 2, 1 } }, 0 }, "bare array keeps main at 0" },
            { R"({"main":3})", { {}, 2 }, "odd main rounds down" },
            { R"({"main":300})", { {}, 254 }, "main too high" },
            { R"({"main":-1})", { {}, 0 }, "main negative" },
            { R"({"main":1e300})", { {}, 254 }, "main far out of range" },
            { R"({"outputs":[{"name":"A","channel":999,"channels":5},{"name":"B"},{"name":"C","channels":0},{"name":"D","channels":1}]})",
              { { { "A", 255, 2 }, { "B", 0, 2 }, { "C", 0, 1 }, { "D", 0, 1 } }, 0 }, "channel counts and channel clamp" },
            { R"({"outputs":[{"name":" Main "},{"name":""},{"name":" A "},{"name":"A","channel":4},{"name":"a"}]})",
              { { { "A", 0, 2 }, { "a", 0, 2 } }, 0 }, "reserved, empty and repeated names" },
            { R"({"outputs":[3, "x", null, [1], {"name": 7}]})", { { { "7", 0, 2 } }, 0 }, "elements that are not groups" },
            { R"({"main":"4","outputs":{"name":"A"}})", { {}, 4 }, "outputs not an array" },
            { "not json", {}, "not JSON" },
            { "", {}, "empty text" },
            { "42", {}, "a number" },
            { R"({"main": 2, "outputs": [)", {}, "truncated" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            const auto layout = OutputLayout::fromJson (c.json);
            EXPECT_EQ (layout.main, c.expected.main);
            EXPECT_EQ (layout.outputs, c.expected.outputs);
        }
    }

    TEST (OutputLayout, JsonRoundTrips)
    {
        EXPECT_EQ (OutputLayout().toJson(), R"({"main": 0, "outputs": []})");
        EXPECT_EQ (OutputLayout::fromJson (OutputLayout().toJson()), OutputLayout());

        const OutputLayout layout { { { "Cue \"1\"", 2, 2 }, { "Booth", 5, 1 } }, 4 };
        EXPECT_EQ (OutputLayout::fromJson (layout.toJson()), layout);
        // find returns a pointer into the layout's own vector, so it holds no longer than that
        // vector stays unchanged. The lookup is case-sensitive.
        EXPECT_EQ (layout.find ("Booth"), &layout.outputs[1]);
        EXPECT_EQ (layout.find ("booth"), nullptr);
    }

    TEST (OutputLayout, DescribeChannels)
    {
        EXPECT_EQ (OutputLayout::describeChannels (0, 1), "Output 1");
        EXPECT_EQ (OutputLayout::describeChannels (2, 2), "Outputs 3+4");
    }

    TEST (OutputRoutes, MainFirstThenGroupsWhoseOutputsAreAllActive)
    {
        const OutputLayout layout { { { "Back", 4, 2 }, { "Gap", 2, 2 }, { "Mono", 1, 1 } }, 4 };
        // Active outputs 0, 1, 4, 5 become positions 0 to 3. Main and "Back" start at output 4,
        // which is position 2, hence { 2, 3 }. "Gap" needs outputs 2 and 3, which are off, so it
        // gets no route.
        const auto routes = makeOutputRoutes (layout, outputsOn ({ 0, 1, 4, 5 }));

        ASSERT_EQ (routes.size(), 3u);
        EXPECT_EQ (routes[0], (OutputRoute { "", { 2, 3 } }));
        EXPECT_EQ (routes[1], (OutputRoute { "Back", { 2, 3 } }));
        EXPECT_EQ (routes[2], (OutputRoute { "Mono", { 1 } }));

        // An inactive main start falls back to output 0.
        const auto fallback = makeOutputRoutes ({ {}, 6 }, outputsOn ({ 0, 1, 4, 5 }));
        EXPECT_EQ (fallback[0].channels, (std::vector<int> { 0, 1, 2, 3 }));

        const auto none = makeOutputRoutes (layout, {});
        // The main route stays even with no active output, so routes[0] exists here with an empty
        // channel list.
        ASSERT_EQ (none.size(), 1u);
        EXPECT_TRUE (none[0].channels.empty());
    }
}
}
