#include "document/NumberText.h"

#include <charconv>
#include <cmath>

namespace varn
{
    juce::String NumberText::withDecimals (double x, int decimals)
    {
        // std::to_chars writes what the class library's stream does (printf's "%.Nf" in the "C"
        // locale) without a stream per number, which long scripts and curves spend most of their
        // formatting time on. Huge and non-finite values take the library's path.
        if (decimals > 0 && decimals <= 17 && std::isfinite (x) && std::abs (x) < 1.0e15)
        {
            char buffer[48];
            const auto end = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::fixed, decimals).ptr;
            auto* last = end;
            while (last[-1] == '0')
                --last;
            if (last[-1] == '.')
                --last;
            if (last - buffer == 2 && buffer[0] == '-' && buffer[1] == '0')
                return "0";
            return juce::String (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (last));
        }

        auto text = juce::String (x, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text == "-0" ? juce::String ("0") : text;
    }
}
