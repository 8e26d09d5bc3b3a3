/*
 * Checks that the section and silence colours survive being written as one line of text and read
 * back. toString() writes nine colours, then a display word, then "lengths" if it is set, and
 * fromString() reads that line. A part it can't read leaves the default in place, so damaged
 * settings still give a full set of colours.
 */
#include "app/look/ContentColours.h"

#include <gtest/gtest.h>

#include <ctime>

namespace varn
{
    TEST (ContentColours, DefaultsAndTheirText)
    {
        const ContentColours colours;
        EXPECT_EQ (colours.toString(), "3FB6A8 4F7CFF 9B6BFF E8A33D E0568A 6CC04A 5FA8C8 A0A7B4 8D97AD hatched");
        // getSection() counts from 1 while the array counts from 0: section 1 is sections[0].
        // Numbers outside 1 to 8 give the transparent default colour.
        EXPECT_EQ (colours.getSection (1).getARGB(), 0xFF3FB6A8u);
        EXPECT_EQ (colours.getSection (8).getARGB(), 0xFFA0A7B4u);
        EXPECT_EQ (colours.getSection (0), juce::Colour());
        EXPECT_EQ (colours.getSection (9), juce::Colour());
        EXPECT_EQ (ContentColours::getSectionName (0), "Intro");
        EXPECT_EQ (ContentColours::getSectionName (12), "Other Sections");
    }

    TEST (ContentColours, FromString)
    {
        const struct
        {
            const char* text;
            juce::uint32 firstSection, silence;
            // The display as a number: "hatched" is 0, "cutout" 2 and "off" 3.
            int display;
            bool lengths;
        } cases[] = {
            { "", 0xFF3FB6A8, 0xFF8D97AD, 0, false },
            { "3FB6A8 4F7CFF 9B6BFF E8A33D E0568A 6CC04A 5FA8C8 A0A7B4 8D97AD off lengths", 0xFF3FB6A8, 0xFF8D97AD, 3, true },
            { "112233 4F7CFF 9B6BFF E8A33D E0568A 6CC04A 5FA8C8 A0A7B4 010203 cutout", 0xFF112233, 0xFF010203, 2, false },
            // A word in the wrong case is no word; "lengths" counts anywhere.
            { "lengths 4F7CFF 9B6BFF E8A33D E0568A 6CC04A 5FA8C8 A0A7B4 8D97AD Band", 0xFF3FB6A8, 0xFF8D97AD, 0, true },
            { "zz 4F7CFF", 0xFF3FB6A8, 0xFF8D97AD, 0, false },
        };
        for (const auto& c : cases)
        {
            // Colours go by position. In the fourth row "lengths" stands in the first colour's
            // place, so sections[0] keeps 3FB6A8, yet the word still sets the flag.
            const auto colours = ContentColours::fromString (c.text);
            EXPECT_EQ (colours.sections[0].getARGB(), c.firstSection) << c.text;
            EXPECT_EQ (colours.silence.getARGB(), c.silence) << c.text;
            EXPECT_EQ (colours.silenceDisplay, c.display) << c.text;
            EXPECT_EQ (colours.showSilenceLengths, c.lengths) << c.text;
        }
    }

    TEST (ContentColours, ALongTextIsReadInTimeThatGrowsWithIt)
    {
        // A settings value of 1 MB once held the start for minutes.
        const auto umlaut = juce::String (juce::CharPointer_UTF8 ("\xC3\xBC"));
        // One text is a single word of 1,048,576 letters, the other 524,288 short words that
        // aren't ASCII, so both long words and many words are covered.
        for (const auto& text : { juce::String::repeatedString ("a", 1 << 20),
                                  "112233 " + juce::String::repeatedString (umlaut + " ", 1 << 19) + "lengths" })
        {
            // Processor time on this thread: a loaded machine does not change it.
            const auto start = std::clock();
            const auto colours = ContentColours::fromString (text);
            EXPECT_LT ((double) (std::clock() - start) / CLOCKS_PER_SEC, 0.5);
            EXPECT_EQ (colours.showSilenceLengths, text.endsWith ("lengths"));
            EXPECT_EQ (colours.sections[0].getARGB(), text.startsWith ("112233") ? 0xFF112233u : 0xFF3FB6A8u);
        }
    }

    TEST (ContentColours, TextRoundTrips)
    {
        ContentColours colours;
        colours.sections[3] = juce::Colour (0xFF0A0B0C);
        colours.silence = juce::Colour (0xFFABCDEF);
        colours.silenceDisplay = ContentColours::band;
        colours.showSilenceLengths = true;

        const auto back = ContentColours::fromString (colours.toString());
        EXPECT_EQ (back.toString(), colours.toString());
        // Equal texts alone would also pass if both sides had lost the colour.
        EXPECT_EQ (back.sections[3].getARGB(), 0xFF0A0B0Cu);
        EXPECT_TRUE (colours.toString().endsWith (" band lengths"));
    }
}
