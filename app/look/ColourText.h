#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace varn
{
    /** The one-line text forms of the themes and content colours share these: colours as six
        upper-case hexadecimal digits RRGGBB, read back fully opaque, and tokens split at every
        single blank (two blanks in a row give an empty token). */
    namespace ColourText
    {
        juce::String write (juce::Colour colour);
        /** Exactly six hexadecimal digits, else nothing. */
        std::optional<juce::Colour> read (const juce::String& token);
        juce::StringArray split (const juce::String& text);
    }
}
