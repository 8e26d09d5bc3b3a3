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
        juce::StringArray tokens;
        int start = 0;
        for (int i = 0;; ++i)
        {
            if (i == text.length() || text[i] == ' ')
            {
                tokens.add (text.substring (start, i));
                start = i + 1;
            }
            if (i >= text.length())
                break;
        }
        return tokens;
    }
}
