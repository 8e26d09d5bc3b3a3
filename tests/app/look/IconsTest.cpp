/*
 * Checks that icons are found by key, alias or name and come out in the colour asked for. Each
 * icon is drawn into a small transparent image, and inkOf() counts its solid pixels and those that
 * have the expected colour; equal counts mean that no other colour was used. "Record" is tested
 * apart, since it chooses its own colour. The last test draws every icon onto one sheet for
 * looking at.
 */
#include "app/look/Icons.h"

#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // inColour never exceeds opaque, as a pixel is tested for its colour only after it was
        // counted as opaque.
        struct Ink
        {
            int opaque = 0, inColour = 0;
        };

        /** The opaque pixels of an icon drawn into 24 × 24, and how many of them are `colour`. */
        Ink inkOf (const juce::Drawable& icon, juce::Colour colour)
        {
            juce::Image image (juce::Image::ARGB, 24, 24, true);
            {
                juce::Graphics g (image);
                icon.drawWithin (g, { 0.0f, 0.0f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
            }
            Ink ink;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                    {
                        ++ink.opaque;
                        ink.inColour += pixel.withAlpha (1.0f) == colour ? 1 : 0;
                    }
            return ink;
        }
    }

    TEST (Icons, EveryLineIconAndAliasDrawsInTheColourAsked)
    {
        const auto lineIcons = Icons::getLineIconKeys();
        const auto aliases = Icons::getAliasKeys();
        // These exact counts must be changed together with the icon tables, so that an icon can't
        // drop out unnoticed.
        EXPECT_EQ (lineIcons.size(), 95);
        EXPECT_EQ (aliases.size(), 32);

        auto keys = lineIcons;
        keys.addArray (aliases);
        // Names that get() also draws although neither key list is relied on for them. "Record" is
        // left out because white would come back as red.
        keys.addArray ({ "Rewind", "Go to End", "Play+Pause", "Fade In", "Fade Out" });
        for (const auto& key : keys)
        {
            SCOPED_TRACE (key);
            const auto icon = Icons::get (key, juce::Colours::white);
            // The next line dereferences the icon, so a null has to end the test here.
            ASSERT_NE (icon, nullptr);
            const auto ink = inkOf (*icon, juce::Colours::white);
            // Without a minimum, an icon that drew nothing would pass the next check with 0 equal
            // to 0.
            EXPECT_GT (ink.opaque, 10);
            EXPECT_EQ (ink.inColour, ink.opaque);
        }

        EXPECT_EQ (Icons::get ("no-such-icon", juce::Colours::white), nullptr);
        EXPECT_EQ (Icons::get ("", juce::Colours::white), nullptr);
        EXPECT_EQ (Icons::resolveAlias ("Change Gain"), "volume-2");
        // A key that is no alias comes back unchanged, so any name can be passed through
        // resolveAlias().
        EXPECT_EQ (Icons::resolveAlias ("volume-2"), "volume-2");
        EXPECT_TRUE (Icons::getImage ("Zoom In_on_dk.png").isNull());
    }

    TEST (Icons, AnAliasDrawsItsLineIcon)
    {
        const juce::Colour colour (0xff4f7cff);
        for (const auto& [alias, icon] : { std::pair<const char*, const char*> { "Open", "folder-open" },
                                           { "Audio File", "file-audio" }, { "Project", "layers" },
                                           { "Change Gain", "volume-2" } })
        {
            SCOPED_TRACE (alias);
            juce::Image a (juce::Image::ARGB, 24, 24, true), b (juce::Image::ARGB, 24, 24, true);
            {
                juce::Graphics ga (a), gb (b);
                Icons::get (alias, colour)->drawWithin (ga, { 0, 0, 24, 24 }, juce::RectanglePlacement::centred, 1.0f);
                Icons::get (icon, colour)->drawWithin (gb, { 0, 0, 24, 24 }, juce::RectanglePlacement::centred, 1.0f);
            }
            // Counts over all 576 pixels instead of stopping at the first difference, so a failure
            // tells a slight shift from a wrong icon.
            int differing = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
    }

    TEST (Icons, RecordIsGreyOnlyWhenDisabled)
    {
        // Only the exact grey 5d6168 is drawn as asked. White, blue and even the lighter grey
        // c4c7cc all turn into the red.
        const juce::Colour grey (0xff5d6168), red (0xffe5484d);
        for (const auto& [asked, drawn] : { std::pair<juce::Colour, juce::Colour> { grey, grey },
                                            { juce::Colours::white, red }, { juce::Colour (0xff4f7cff), red },
                                            { juce::Colour (0xffc4c7cc), red } })
        {
            const auto ink = inkOf (*Icons::get ("Record", asked), drawn);
            // The minimum is ten times that of the line icons, so a thin outline with few solid
            // pixels would not do.
            EXPECT_GT (ink.opaque, 100);
            EXPECT_EQ (ink.inColour, ink.opaque);
        }
    }

    TEST (Icons, SheetOfEveryIcon)
    {
        auto keys = Icons::getLineIconKeys();
        keys.addArray (Icons::getAliasKeys());
        keys.addArray ({ "Rewind", "Go to End", "Play+Pause", "Record", "Fade In", "Fade Out" });
        const int columns = 16, cell = 40;
        // The row count is rounded up: 95 keys, 32 aliases and 6 names are 133 icons, and (133 +
        // 15) / 16 gives 9 rows, so the sheet is 640 × 360.
        juce::Image sheet (juce::Image::ARGB, columns * cell, (keys.size() + columns - 1) / columns * cell, true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff1d1e21));
            // Icon 17 goes to column 1, row 1, with its corner at (48, 48): 8 px of margin on each
            // side centre 24 px in a 40 px cell. A name without an icon leaves its cell empty but
            // keeps its place.
            for (int i = 0; i < keys.size(); ++i)
                if (auto icon = Icons::get (keys[i], juce::Colour (0xffc4c7cc)))
                    icon->drawWithin (g, juce::Rectangle<float> ((float) (i % columns * cell + 8), (float) (i / columns * cell + 8), 24.0f, 24.0f),
                                      juce::RectanglePlacement::centred, 1.0f);
        }
        test::savePicture (sheet, "icons.png");
    }
}
