/*
 * Checks how the inspector's sections are ordered, hidden, torn off into floating windows and
 * docked again. The layout keeps its order, hidden and floating keys in separate lists, and
 * getOrder() and getDocked() work out the usable result from them. The text form, with keys joined
 * by "|", is used both to set up cases and to compare results.
 */
#include "app/InspectorLayout.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        juce::StringArray keys (const char* text)
        {
            return InspectorLayout::fromString (text);
        }
    }

    TEST (InspectorLayout, OrderIsRepairedAroundTheUsersArrangement)
    {
        struct Case { const char* order; const char* expected; };
        // In the second case "Nonsense" and the repeated File drop out. Video goes to the front
        // and History and the rest follow Signal, so File stays ahead of Signal as the user put
        // it.
        const Case cases[] = {
            { "", "Video|Signal|History|Processing Assistant|Generate|Transcript|Selection|Inserts|Marker|Region|Problems|Analysis|File" },
            { "File|Signal|Nonsense|File",
              "Video|File|Signal|History|Processing Assistant|Generate|Transcript|Selection|Inserts|Marker|Region|Problems|Analysis" },
            { "file|signal|video", // other case: not keys
              "Video|Signal|History|Processing Assistant|Generate|Transcript|Selection|Inserts|Marker|Region|Problems|Analysis|File" },
        };
        for (const auto& c : cases)
        {
            InspectorLayout layout;
            layout.order = keys (c.order);
            EXPECT_EQ (InspectorLayout::toString (layout.getOrder()), c.expected) << c.order;
        }
        EXPECT_EQ (InspectorLayout::getSectionKeys().size(), 13);
        EXPECT_EQ (InspectorLayout::getSectionKeys()[4], "Transcript");
    }

    TEST (InspectorLayout, ShowingHidingTearingOffAndDocking)
    {
        InspectorLayout layout;
        layout.setShown ("Transcript", false);
        // Hiding a hidden section again must not list its key twice, or showing it once would
        // leave a copy behind.
        layout.setShown ("Transcript", false);
        EXPECT_EQ (layout.hidden, keys ("Transcript"));
        layout.setShown ("Transcript", true);
        EXPECT_TRUE (layout.hidden.isEmpty());

        layout.setShown ("Video", false);
        // Tearing off a hidden section also shows it: the key moves from hidden to floating.
        layout.tearOff ("Video");
        EXPECT_EQ (layout.floating, keys ("Video"));
        EXPECT_TRUE (layout.hidden.isEmpty());
        EXPECT_FALSE (layout.getDocked().contains ("Video"));

        // Index 0 goes before the first docked section, even with a hidden one ahead of it.
        layout.setShown ("Signal", false);
        // The index counts docked sections only. With Signal hidden the first of these is History,
        // so Video lands between Signal and History in the full order.
        layout.dock ("Video", 0);
        EXPECT_TRUE (layout.floating.isEmpty());
        EXPECT_EQ (layout.getDocked()[0], "Video");
        EXPECT_EQ (InspectorLayout::toString (layout.order).upToFirstOccurrenceOf ("|History", false, false), "Signal|Video");

        // An index past the end and a negative one both mean "after the last docked section".
        for (const int index : { 99, -1 })
        {
            InspectorLayout other;
            other.dock ("Video", index);
            EXPECT_EQ (other.getDocked().joinIntoString ("|").fromLastOccurrenceOf ("|", false, false), "Video") << index;
        }

        InspectorLayout alone;
        for (const auto& key : InspectorLayout::getSectionKeys())
            if (key != "Video")
                alone.setShown (key, false);
        // With every other section hidden there is none to go in front of, so even index 0 puts
        // the key at the end of the order.
        alone.dock ("Video", 0);
        EXPECT_EQ (alone.order[alone.order.size() - 1], "Video");
    }

    TEST (InspectorLayout, TextForm)
    {
        EXPECT_EQ (keys ("|a|| |b|"), juce::StringArray ({ "a", "b" }));
        EXPECT_EQ (InspectorLayout::toString ({}), "");
        EXPECT_EQ (InspectorLayout::toString (keys ("a|b")), "a|b");
    }
}
