#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <unordered_map>

namespace varn
{
    /** A typeface that draws with a primary typeface and takes the characters it lacks (arrows,
        stars, ticks, infinity: what the primary would draw as its missing-glyph box) from a
        second one. JUCE draws each string with one typeface and does no font fallback of its
        own on Linux, so without this a "▾" in a label shows a box.

        Widths, kerning and metrics are the primary's; a borrowed glyph keeps its own advance.
        Safe to use from any thread, as typefaces are. */
    class FallbackTypeface : public juce::Typeface
    {
    public:
        FallbackTypeface (juce::Typeface::Ptr primary, juce::Typeface::Ptr fallback);

        /** True when the primary typeface has a glyph of its own for the character. */
        bool primaryHas (juce::juce_wchar character);

        /** True when the character draws as something other than a missing-glyph box. */
        bool canDraw (juce::juce_wchar character);

        //==============================================================================
        float getAscent() const override;
        float getDescent() const override;
        float getHeightToPointsFactor() const override;
        float getStringWidth (const juce::String&) override;
        void getGlyphPositions (const juce::String&, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
        bool getOutlineForGlyph (int glyphNumber, juce::Path&) override;
        juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&, float fontHeight) override;
        bool isHinted() const override;

    private:
        struct Coverage
        {
            juce::Typeface::Ptr typeface;
            juce::Path missingGlyph;
            std::unordered_map<juce::juce_wchar, bool> known;
        };

        static bool covers (Coverage&, juce::juce_wchar);
        std::optional<std::pair<int, float>> borrowed (juce::juce_wchar);   // the fallback's glyph and advance

        juce::Typeface::Ptr primary, fallback;
        juce::CriticalSection lock;
        Coverage primaryCoverage, fallbackCoverage;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
    };
}
