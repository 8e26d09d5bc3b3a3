/*
 * Checks that symbols missing from the primary typeface are borrowed from another, while the
 * primary's own glyphs keep their widths. Each test creates an InstalledLook before it asks
 * VarnLookAndFeel for a font, and the first two then cast the font's typeface to FallbackTypeface
 * to question it directly. The symbol strings feed both the glyph check, which compares pixels,
 * and a picture sheet for looking at.
 */
#include "app/look/FallbackTypeface.h"

#include "InstalledLook.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The symbols the program draws as text: menus, labels, the tab's edited dot, meters.
        const char* const symbolStrings[] = {
            "Linear \xe2\x96\xbe",                       // ▾ settings and shape menus
            "\xe2\x96\xb8 Section",                      // ▸
            "sine.wav \xe2\x80\xa2",                     // • the tab of an edited document
            "\xe2\x88\x92\xe2\x88\x9e dB",               // −∞ dB
            "Pitch \xe2\x88\x92" "3",                    // − minus
            "\xe2\x80\xb9 Back  Next \xe2\x80\xba  \xc2\xbb",   // ‹ › »
            "\xe2\x86\x91\xe2\x86\x93 choose  \xe2\x86\x90 back  Main \xe2\x86\x92 Out",   // ↑ ↓ ← →
            "\xe2\x98\x85 \xe2\x98\x86 \xe2\x9c\x93",    // ★ ☆ ✓
            "\xe2\x80\x9cName\xe2\x80\x9d \xe2\x80\x93 \xe2\x80\x94 a \xc2\xb7 b\xe2\x80\xa6",   // “ ” – — · …
            "20 \xc2\xb5s  90\xc2\xb0  1200 \xc3\x97 760",   // µ ° ×
        };

        // Draws in white on a transparent 40 × 40 image, with the text starting at x 8 and its
        // baseline at y 28. The fixed place matters: two results can be compared pixel by pixel
        // only because the same glyph lands on the same pixels.
        juce::Image drawn (const juce::String& text, const juce::Font& font)
        {
            juce::Image image (juce::Image::ARGB, 40, 40, true);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText (text, 8, 28);
            return image;
        }

        // Walks over the size of the first image only, so both must have the same size, as two
        // results of drawn() do.
        bool samePixels (const juce::Image& a, const juce::Image& b)
        {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;
            return true;
        }
    }

    // Each symbol must draw as itself in every weight, not as the missing-glyph box.
    TEST (FallbackTypeface, EverySymbolTheProgramShowsHasAGlyph)
    {
        test::InstalledLook installed;
        // A Unicode noncharacter, which no font is expected to map, so drawing it yields the
        // missing-glyph picture.
        const juce::juce_wchar missing = 0x10FFFE;

        for (const auto* style : { "Regular", "Medium", "SemiBold" })
        {
            const auto font = VarnLookAndFeel::font (20.0f, style);
            auto* typeface = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
            ASSERT_NE (typeface, nullptr) << style;
            // The box is drawn anew for each weight, as its strokes may differ between them.
            const auto box = drawn (juce::String::charToString (missing), font);

            for (const auto* utf8 : symbolStrings)
            {
                const auto text = juce::String::fromUTF8 (utf8);
                // Steps by code point, not by byte: the first string, "Linear ▾", is 10 bytes but
                // 8 characters, and the arrow's three bytes must arrive as one.
                for (auto t = text.getCharPointer(); ! t.isEmpty();)
                {
                    const auto c = t.getAndAdvance();
                    // A blank has no ink to compare.
                    if (c == ' ')
                        continue;
                    // canDraw() is only what the typeface says of itself; the pixel comparison
                    // below shows what really gets drawn.
                    EXPECT_TRUE (typeface->canDraw (c)) << style << " U+" << juce::String::toHexString ((int) c);
                    EXPECT_FALSE (samePixels (drawn (juce::String::charToString (c), font), box))
                        << style << " draws U+" << juce::String::toHexString ((int) c) << " as the missing glyph";
                }
            }
        }
    }

    // Inter's own glyphs, its kerning and its widths stay as they are; a borrowed glyph brings its advance.
    TEST (FallbackTypeface, KeepsThePrimaryWidthsAndBorrowsOnlyWhatIsMissing)
    {
        test::InstalledLook installed;
        const auto font = VarnLookAndFeel::font (20.0f);
        auto* typeface = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
        ASSERT_NE (typeface, nullptr);

        // The system may hand back a substitute when Inter isn't installed, so the name is tested
        // before the widths are compared.
        auto inter = juce::Typeface::createSystemTypefaceFor (juce::Font ("Inter", 20.0f, juce::Font::plain));
        // Pairs such as "AV" and "VA" are usually kerned, so equal widths mean that the kerning
        // got through as well.
        const juce::String plain ("AVATAR Wave");
        if (inter != nullptr && inter->getName() == "Inter")
        {
            EXPECT_FLOAT_EQ (typeface->getStringWidth (plain), inter->getStringWidth (plain));
        }

        // primaryHas() asks the primary typeface alone, canDraw() the primary and the borrowed
        // glyphs together. The arrow is the case where the two answers differ.
        EXPECT_TRUE (typeface->primaryHas ('A'));
        EXPECT_TRUE (typeface->primaryHas (0x2022));      // • is Inter's own
        EXPECT_FALSE (typeface->primaryHas (0x25BE));     // ▾ is borrowed
        EXPECT_TRUE (typeface->canDraw (0x25BE));

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // The literal is split because a hex escape takes in every hex digit that follows, and "A"
        // is one.
        const auto text = juce::String::fromUTF8 ("A\xe2\x96\xbe" "A");
        typeface->getGlyphPositions (text, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 3);
        // Offsets hold one entry more than there are glyphs: glyph i runs from offsets[i] to
        // offsets[i + 1], and the last entry is the whole width.
        ASSERT_EQ (offsets.size(), 4);
        // Typeface measures are for a font height of 1, so 0.2 would be 4 px at a height of 20.
        EXPECT_GT (offsets[2] - offsets[1], 0.2f);        // the arrow takes room of its own
        // The second "A" must be as wide as the first, so the borrowed glyph between them shifts
        // it without changing its advance.
        EXPECT_FLOAT_EQ (offsets[3] - offsets[2], offsets[1] - offsets[0]);
        EXPECT_FLOAT_EQ (typeface->getStringWidth (text), offsets[3]);
        juce::Path arrow;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[1], arrow));
        EXPECT_FALSE (arrow.isEmpty());
        // Sits on the baseline within the line's height, as the primary's glyphs do.
        EXPECT_LT (arrow.getBounds().getBottom(), typeface->getDescent());
        // In an outline y grows downwards from the baseline at 0, so the top of the glyph is
        // negative and is compared with the negated ascent.
        EXPECT_GT (arrow.getBounds().getY(), -typeface->getAscent());
    }

    TEST (FallbackTypeface, SymbolsPicture)
    {
        test::InstalledLook installed;
        // Ten strings at 30 px each plus 10 px make the sheet 310 px high. The regular weight
        // fills x 10 to 230, SemiBold x 240 to 460.
        juce::Image sheet (juce::Image::ARGB, 460, 30 * (int) std::size (symbolStrings) + 10, true);
        {
            // The block ends the drawing context before the image is saved.
            juce::Graphics g (sheet);
            g.fillAll (VarnLookAndFeel::window);
            g.setColour (VarnLookAndFeel::text);
            int y = 10;
            for (const auto* utf8 : symbolStrings)
            {
                g.setFont (VarnLookAndFeel::font (14.0f));
                g.drawText (juce::String::fromUTF8 (utf8), 10, y, 220, 24, juce::Justification::centredLeft);
                g.setFont (VarnLookAndFeel::font (14.0f, "SemiBold"));
                g.drawText (juce::String::fromUTF8 (utf8), 240, y, 220, 24, juce::Justification::centredLeft);
                y += 30;
            }
        }
        EXPECT_TRUE (test::savePicture (sheet, "look-symbols.png").existsAsFile());
    }
}
