#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace varn
{
    /** The colours of the eight kinds of song section and how silences are shown, with a
        one-line text form: the eight section colours and the silence colour as RRGGBB, the
        silence display's word, and "lengths" when silences show their lengths. A plain value. */
    struct ContentColours
    {
        enum SilenceDisplay
        {
            hatched = 0,
            band,
            cutOut,
            notAtAll
        };

        std::array<juce::Colour, 8> sections;
        juce::Colour silence { 0xFF8D97AD };
        int silenceDisplay = hatched;
        bool showSilenceLengths = false;

        /** The defaults. */
        ContentColours();

        /** Section kind 1 … 8; transparent black for any other kind. */
        juce::Colour getSection (int kind) const;
        /** The display name of slot 0 … 7 ("Intro" … "Other Sections"); index clamped. */
        static juce::String getSectionName (int index);

        juce::String toString() const;
        /** Never fails: every token that does not parse keeps its default. */
        static ContentColours fromString (const juce::String& text);
    };
}
