/*
 * Turns text whose UTF-8 bytes each became a character back into the text they spell; readAsUTF8
 * decides whether that applies, and the other two functions pass names through it.
 */
#include "plugins/PluginNames.h"

namespace varn
{
    juce::String PluginNames::readAsUTF8 (const juce::String& text)
    {
        juce::MemoryBlock bytes;
        bool beyondAscii = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // A character above 0xff cannot stand for a single byte, so the text was not misread
            // this way.
            if (c > 0xff)
                return text;
            beyondAscii = beyondAscii || c >= 0x80;
            const auto byte = (char) (juce::uint8) c;
            bytes.append (&byte, 1);
        }

        if (! beyondAscii)
            return text;

        const auto* data = static_cast<const char*> (bytes.getData());
        // "Café" with é as the one character 0xe9 stops here, because that byte alone is not valid
        // UTF-8.
        if (! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()))
            return text;

        return juce::String::fromUTF8 (data, (int) bytes.getSize());
    }

    juce::PluginDescription PluginNames::repaired (juce::PluginDescription description)
    {
        description.name = readAsUTF8 (description.name);
        description.descriptiveName = readAsUTF8 (description.descriptiveName);
        description.manufacturerName = readAsUTF8 (description.manufacturerName);
        return description;
    }

    juce::String PluginNames::of (const juce::AudioProcessor& plugin)
    {
        return readAsUTF8 (plugin.getName());
    }
}
