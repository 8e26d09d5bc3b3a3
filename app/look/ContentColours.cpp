#include "app/look/ContentColours.h"

#include "app/look/ColourText.h"

namespace varn
{
    namespace
    {
        const char* const silenceWords[] = { "hatched", "band", "cutout", "off" };
    }

    ContentColours::ContentColours()
        : sections { juce::Colour (0xFF3FB6A8), juce::Colour (0xFF4F7CFF), juce::Colour (0xFF9B6BFF), juce::Colour (0xFFE8A33D),
                     juce::Colour (0xFFE0568A), juce::Colour (0xFF6CC04A), juce::Colour (0xFF5FA8C8), juce::Colour (0xFFA0A7B4) }
    {
    }

    juce::Colour ContentColours::getSection (int kind) const
    {
        return kind >= 1 && kind <= 8 ? sections[(size_t) kind - 1] : juce::Colour();
    }

    juce::String ContentColours::getSectionName (int index)
    {
        static const char* const names[] = { "Intro", "Verse", "Pre-Chorus", "Chorus", "Bridge", "Instrumental", "Outro", "Other Sections" };
        return names[juce::jlimit (0, 7, index)];
    }

    juce::String ContentColours::toString() const
    {
        juce::StringArray tokens;
        for (const auto& colour : sections)
            tokens.add (ColourText::write (colour));
        tokens.add (ColourText::write (silence));
        tokens.add (silenceWords[juce::jlimit (0, 3, silenceDisplay)]);
        if (showSilenceLengths)
            tokens.add ("lengths");
        return tokens.joinIntoString (" ");
    }

    ContentColours ContentColours::fromString (const juce::String& text)
    {
        ContentColours colours;
        const auto tokens = ColourText::split (text.trim());

        for (int i = 0; i < 9 && i < tokens.size(); ++i)
            if (const auto colour = ColourText::read (tokens[i]))
                (i < 8 ? colours.sections[(size_t) i] : colours.silence) = *colour;

        for (int word = 0; word < 4; ++word)
            if (tokens.size() > 9 && tokens[9] == silenceWords[word])
                colours.silenceDisplay = word;

        colours.showSilenceLengths = tokens.contains ("lengths");
        return colours;
    }
}
