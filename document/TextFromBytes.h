#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Text read from a file: UTF-8 when the bytes are valid UTF-8, otherwise one character per
        byte. The class library's UTF-8 walk trusts lead bytes, so malformed bytes taken as UTF-8
        could make later reads run past the end of the text. */
    inline juce::String textFromBytes (const char* bytes, int numBytes)
    {
        if (numBytes <= 0)
            return {};

        if (juce::CharPointer_UTF8::isValidString (bytes, numBytes))
            return juce::String::fromUTF8 (bytes, numBytes);

        juce::String text;
        text.preallocateBytes ((size_t) numBytes * 2);

        for (int i = 0; i < numBytes && bytes[i] != 0; ++i)
            text += juce::String::charToString ((juce::juce_wchar) (juce::uint8) bytes[i]);

        return text;
    }
}
