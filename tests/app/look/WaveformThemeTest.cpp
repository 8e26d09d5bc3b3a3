/*
 * Checks how a waveform theme is read from text, written back and turned into the colours the
 * program draws with. applyWaveformTheme() writes into the shared values in Colours, so a test
 * that applies another theme or shading holds a PaletteGuard, which puts the start palette back
 * for the tests after it. The palette tests compare those shared values, singly or as one list
 * from palette(). The text tests work on WaveformTheme objects alone and leave the shared colours
 * as they are.
 */
#include "app/look/Colours.h"
#include "app/look/WaveformTheme.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Palette = std::vector<juce::uint32>;

        // The order is part of the contract: a test below replaces entries by index, such as 8 for
        // the overview box and 11 to 13 for markers, regions and loops. New colours therefore
        // belong at the end.
        Palette palette()
        {
            return { Colours::background.getARGB(), Colours::laneDivider.getARGB(), Colours::centreLine.getARGB(),
                     Colours::waveform.getARGB(), Colours::waveformDim.getARGB(), Colours::overviewBg.getARGB(),
                     Colours::selection.getARGB(), Colours::insertion.getARGB(), Colours::overviewBox.getARGB(),
                     Colours::playhead.getARGB(), Colours::playheadDark.getARGB(), Colours::marker.getARGB(),
                     Colours::region.getARGB(), Colours::loop.getARGB(), Colours::problem.getARGB(),
                     Colours::ruler.getARGB(), Colours::rulerText.getARGB(), Colours::keyChange.getARGB() };
        }

        /** Puts the start palette back after a test that applies themes. */
        struct PaletteGuard
        {
            // Being a destructor, this also runs when a failed assertion leaves the test early. It
            // gives back the start colours only because the first theme at shading 0.5 reproduces
            // them, which the next test checks.
            ~PaletteGuard() { applyWaveformTheme (WaveformTheme::getThemes().front(), 0.5f); }
        };
    }

    TEST (Palette, DefaultThemeAtNeutralShadingLeavesEveryStartColour)
    {
        // Taken before any theme is applied here, so it holds the colours as the program starts
        // with them, provided that earlier tests have put theirs back.
        const auto start = palette();
        EXPECT_EQ (Colours::selection.getARGB(), 0x40C8D8FFu);
        EXPECT_EQ (Colours::insertion.getARGB(), 0xFFE8EEF5u);
        EXPECT_EQ (Colours::overviewBox.getARGB(), 0xFFE8EEF5u);

        applyWaveformTheme (WaveformTheme::fromString ("Varn"), 0.5f);
        EXPECT_EQ (palette(), start);
    }

    TEST (Palette, DaylightRewritesTheDerivedColoursButNotTheFixedOnes)
    {
        PaletteGuard guard;
        applyWaveformTheme (WaveformTheme::fromString ("Daylight"), 0.5f);

        EXPECT_EQ (Colours::overviewBox.getARGB(), 0xFF2C5BD4u);
        EXPECT_EQ (Colours::insertion.getARGB(), 0xFF1A1C20u);
        EXPECT_EQ (Colours::playhead.getARGB(), 0xFF00A152u);
        EXPECT_EQ (Colours::playheadDark.getARGB(), 0xFF006B38u);
        // The selection is made from the theme's blue, the same 2C5BD4 as the overview box, at an
        // alpha of 0.2.
        EXPECT_EQ (Colours::selection, juce::Colour (0xFF2C5BD4).withAlpha (0.2f));
        // The ruler and problem colours belong to the fixed ones and stay the same on a light
        // background.
        EXPECT_EQ (Colours::ruler.getARGB(), 0xFF1C1E22u);
        EXPECT_EQ (Colours::problem.getARGB(), 0xFFC8484Au);
    }

    TEST (Palette, CustomThemeWithTheDefaultBackgroundAndWaveformGetsTheExactColours)
    {
        PaletteGuard guard;
        const auto start = palette();
        // The six colours are background, waveform, markers, regions, loops and overview box. The
        // first two equal the default's, so whatever is derived from them must come out unchanged,
        // and only four entries of the palette may differ.
        applyWaveformTheme (WaveformTheme::fromString ("Custom 000000 5F8CFF 112233 445566 778899 AABBCC"), 0.5f);

        auto expected = start;
        expected[8] = 0xFFAABBCC;  // overview box
        expected[11] = 0xFF112233; // markers
        expected[12] = 0xFF445566; // regions
        expected[13] = 0xFF778899; // loops
        EXPECT_EQ (palette(), expected);
    }

    TEST (Palette, SelectionShading)
    {
        PaletteGuard guard;
        // Shading changes only the alpha: 0x10 at 0, 0x40 at the neutral 0.5 and 0xD9 at 1. Values
        // outside 0 to 1 act like the nearer end, so 7 gives the same as 1.
        const struct { float shading; juce::uint32 selection; } cases[] = {
            { 0.0f, 0x10C8D8FF }, { 0.5f, 0x40C8D8FF }, { 1.0f, 0xD9C8D8FF }, { 7.0f, 0xD9C8D8FF }, { -1.0f, 0x10C8D8FF },
        };
        for (const auto& c : cases)
        {
            applyWaveformTheme (WaveformTheme::getThemes().front(), c.shading);
            EXPECT_EQ (Colours::selection.getARGB(), c.selection) << c.shading;
        }
        // The floor keeps a faint selection faint but visible.
        EXPECT_EQ (shadeSelection (juce::Colour (0x08FFFFFF), 0.0f).getAlpha(), juce::Colour().withAlpha (0.03f).getAlpha());
    }

    TEST (WaveformThemeText, FromString)
    {
        const struct
        {
            const char* text;
            const char* name;
            // Names must match in case, though blanks around them are ignored; an unknown name
            // gives the default theme. When no sixth colour is given, the box is E8EEF5 on a dark
            // background and the waveform's colour on a light one.
            juce::uint32 background, waveform, overviewBox;
        } cases[] = {
            { "Daylight", "Daylight", 0xFFEEF0F3, 0xFF2C5BD4, 0xFF2C5BD4 },
            { "daylight", "Varn", 0xFF000000, 0xFF5F8CFF, 0xFFE8EEF5 },
            { "  Graphite  ", "Graphite", 0xFF17181B, 0xFFB8BEC8, 0xFFE8EEF5 },
            { "Nothing like it", "Varn", 0xFF000000, 0xFF5F8CFF, 0xFFE8EEF5 },
            { "", "Varn", 0xFF000000, 0xFF5F8CFF, 0xFFE8EEF5 },
            // A bad colour keeps the default's; a valid sixth colour is the box, opaque.
            { "Custom 101010 5F8CFG FFC94A 8FB0FF 7DDC6C 123456", "Custom", 0xFF101010, 0xFF5F8CFF, 0xFF123456 },
            // Five colours on a dark background: the box is worked out.
            { "Custom 101010 FF0000 FFC94A 8FB0FF 7DDC6C", "Custom", 0xFF101010, 0xFFFF0000, 0xFFE8EEF5 },
            { "Custom F0F0F0 FF0000 FFC94A 8FB0FF 7DDC6C", "Custom", 0xFFF0F0F0, 0xFFFF0000, 0xFFFF0000 },
            // Two colours are no theme; nor are two blanks in a row (an empty token) a colour.
            { "Custom 101010 FF0000", "Varn", 0xFF000000, 0xFF5F8CFF, 0xFFE8EEF5 },
            { "Custom  101010 FF0000 FFC94A 8FB0FF", "Custom", 0xFF000000, 0xFF101010, 0xFFE8EEF5 },
            { "Custom 1010 FF0000 FFC94A 8FB0FF 7DDC6C", "Custom", 0xFF000000, 0xFFFF0000, 0xFFE8EEF5 },
        };
        for (const auto& c : cases)
        {
            // In the row with two blanks the empty token takes the background's place, which stays
            // black, and 101010 moves on to become the waveform. The four-digit "1010" is refused
            // as well, but the colours after it keep their places.
            const auto theme = WaveformTheme::fromString (c.text);
            EXPECT_EQ (theme.name, juce::String (c.name)) << c.text;
            EXPECT_EQ (theme.background.getARGB(), c.background) << c.text;
            EXPECT_EQ (theme.waveform.getARGB(), c.waveform) << c.text;
            EXPECT_EQ (theme.overviewBox.getARGB(), c.overviewBox) << c.text;
        }
    }

    TEST (WaveformThemeText, ToStringWritesNamesAloneAndCustomThemesInFull)
    {
        // A copy, so renaming it below doesn't touch the built-in theme.
        auto theme = WaveformTheme::getThemes().front();
        EXPECT_EQ (theme.toString(), "Varn");

        // The name alone decides the form: the colours are still the default's, but "Custom" makes
        // toString() write all six.
        theme.name = "Custom";
        EXPECT_EQ (theme.toString(), "Custom 000000 5F8CFF FFC94A 8FB0FF 7DDC6C E8EEF5");

        const auto fiveColours = WaveformTheme::fromString ("Custom 0a0b0c 5F8CFF FFC94A 8FB0FF 7DDC6C");
        // Reading and writing again normalises the text: the digits become capitals, and the box
        // that was worked out is added as the sixth colour.
        EXPECT_EQ (fiveColours.toString(), "Custom 0A0B0C 5F8CFF FFC94A 8FB0FF 7DDC6C E8EEF5");

        // A built-in theme is stored by its name only, so each name has to lead back to a theme of
        // that name.
        for (const auto& builtIn : WaveformTheme::getThemes())
            EXPECT_EQ (WaveformTheme::fromString (builtIn.toString()).toString(), builtIn.name);
    }

    TEST (WaveformThemeText, PickedColoursAndTheirNames)
    {
        auto theme = WaveformTheme::getThemes()[8];
        // Addresses are compared to show that getPicked() returns the theme's own member and not a
        // copy.
        EXPECT_EQ (&theme.getPicked (0), &theme.background);
        // Any index outside 0 to 5 gives the background, even one that is too high.
        EXPECT_EQ (&theme.getPicked (6), &theme.background);
        EXPECT_EQ (&theme.getPicked (-1), &theme.background);
        EXPECT_EQ (&theme.getPicked (5), &theme.overviewBox);
        // Names treat a wrong index differently from getPicked(): it goes to the nearer end, so 9
        // gives the last name and -3 the first.
        EXPECT_EQ (WaveformTheme::getPickedName (9), "Overview Box");
        EXPECT_EQ (WaveformTheme::getPickedName (-3), "Background");
        ASSERT_EQ (WaveformTheme::getThemes().size(), 9u);
    }
}
