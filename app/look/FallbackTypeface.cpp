#include "app/look/FallbackTypeface.h"

#include <vector>

namespace varn
{
    namespace
    {
        // Glyph numbers of the fallback carry this bit so both typefaces' numbers can share one space.
        constexpr int fallbackBit = 1 << 24;

        // No typeface draws this noncharacter: what it draws is the typeface's missing-glyph box.
        constexpr juce::juce_wchar neverDrawn = 0x10FFFE;

        std::optional<int> glyphOf (juce::Typeface& typeface, juce::juce_wchar character)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
            if (glyphs.size() != 1)
                return {};
            return glyphs.getFirst();
        }

        juce::Path outlineOf (juce::Typeface& typeface, juce::juce_wchar character)
        {
            juce::Path path;
            if (const auto glyph = glyphOf (typeface, character))
                typeface.getOutlineForGlyph (*glyph, path);
            return path;
        }
    }

    FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryToUse, juce::Typeface::Ptr fallbackToUse)
        : juce::Typeface (primaryToUse->getName(), primaryToUse->getStyle()),
          primary (std::move (primaryToUse)),
          fallback (std::move (fallbackToUse))
    {
        jassert (primary != nullptr);
        primaryCoverage.typeface = primary;
        primaryCoverage.missingGlyph = outlineOf (*primary, neverDrawn);
        if (fallback != nullptr)
        {
            fallbackCoverage.typeface = fallback;
            fallbackCoverage.missingGlyph = outlineOf (*fallback, neverDrawn);
        }
    }

    bool FallbackTypeface::covers (Coverage& coverage, juce::juce_wchar character)
    {
        if (coverage.typeface == nullptr)
            return false;
        if (character < 0x80 || juce::CharacterFunctions::isWhitespace (character))
            return true;

        if (const auto found = coverage.known.find (character); found != coverage.known.end())
            return found->second;

        const auto outline = outlineOf (*coverage.typeface, character);
        const bool drawn = ! outline.isEmpty() && outline != coverage.missingGlyph;
        coverage.known.emplace (character, drawn);
        return drawn;
    }

    bool FallbackTypeface::primaryHas (juce::juce_wchar character)
    {
        const juce::ScopedLock sl (lock);
        return covers (primaryCoverage, character);
    }

    bool FallbackTypeface::canDraw (juce::juce_wchar character)
    {
        const juce::ScopedLock sl (lock);
        return covers (primaryCoverage, character) || covers (fallbackCoverage, character);
    }

    std::optional<std::pair<int, float>> FallbackTypeface::borrowed (juce::juce_wchar character)
    {
        if (character < 0x80)
            return {};
        {
            const juce::ScopedLock sl (lock);
            if (covers (primaryCoverage, character) || ! covers (fallbackCoverage, character))
                return {};
        }

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        fallback->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
        if (glyphs.size() != 1 || offsets.size() < 2 || (glyphs.getFirst() & fallbackBit) != 0)
            return {};
        return std::pair { glyphs.getFirst() | fallbackBit, offsets[1] - offsets[0] };
    }

    //==============================================================================
    float FallbackTypeface::getAscent() const               { return primary->getAscent(); }
    float FallbackTypeface::getDescent() const              { return primary->getDescent(); }
    float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
    bool FallbackTypeface::isHinted() const                 { return primary->isHinted(); }

    float FallbackTypeface::getStringWidth (const juce::String& text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        return offsets.isEmpty() ? 0.0f : offsets.getLast() - offsets.getFirst();
    }

    void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
    {
        const int firstGlyph = glyphs.size(), firstOffset = xOffsets.size();
        primary->getGlyphPositions (text, glyphs, xOffsets);

        const int count = glyphs.size() - firstGlyph;
        if (count != text.length() || xOffsets.size() - firstOffset != count + 1)
            return;     // not one glyph a character: leave the primary's shaping alone

        std::vector<float> original;
        for (int i = 0; i <= count; ++i)
            original.push_back (xOffsets[firstOffset + i]);

        float shift = 0.0f;
        auto t = text.getCharPointer();
        for (int i = 0; i < count; ++i)
        {
            const auto character = t.getAndAdvance();
            if (const auto glyph = borrowed (character))
            {
                glyphs.set (firstGlyph + i, glyph->first);
                shift += glyph->second - (original[(size_t) i + 1] - original[(size_t) i]);
            }
            xOffsets.set (firstOffset + i + 1, original[(size_t) i + 1] + shift);
        }
    }

    bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
    {
        if ((glyphNumber & fallbackBit) != 0)
            return fallback != nullptr && fallback->getOutlineForGlyph (glyphNumber & ~fallbackBit, path);
        return primary->getOutlineForGlyph (glyphNumber, path);
    }

    juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
    {
        if ((glyphNumber & fallbackBit) != 0)
            return fallback != nullptr ? fallback->getEdgeTableForGlyph (glyphNumber & ~fallbackBit, transform, fontHeight) : nullptr;
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }
}
