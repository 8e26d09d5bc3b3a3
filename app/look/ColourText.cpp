#include "app/look/ColourText.h"

namespace varn::ColourText
{
    juce::String write (juce::Colour colour)
    {
        return colour.toDisplayString (false).toUpperCase();
    }

    std::optional<juce::Colour> read (const juce::String& token)
    {
        if (token.length() != 6 || ! token.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        return juce::Colour (0xFF000000u | (juce::uint32) token.getHexValue32());
    }

    juce::StringArray split (const juce::String& text)
    {
        // One pass over the characters: indexing a string of UTF-8 walks it from the start.
        juce::StringArray tokens;
        auto start = text.getCharPointer();

        for (auto p = start;; ++p)
        {
            if (p.isEmpty() || *p == ' ')
            {
                tokens.add (juce::String (start, p));

                if (p.isEmpty())
                    break;

                start = p + 1;
            }
        }

        return tokens;
    }
}
