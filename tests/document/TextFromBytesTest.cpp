/*
 * Feeds raw bytes to textFromBytes and checks that valid UTF-8 comes back as the same text, while
 * a malformed sequence comes back as one character per byte, with the byte's value as its code.
 */
#include "document/TextFromBytes.h"

#include <gtest/gtest.h>

TEST (TextFromBytes, ValidUtf8IsKeptAndMalformedBytesBecomeOneCharacterEach)
{
    struct Case { const char* bytes; int size; juce::String expected; };
    const Case cases[] = {
        { "Left", 4, "Left" },
        { "Gauche \xc3\xa9", 9, juce::String::fromUTF8 ("Gauche \xc3\xa9") },
        { "\xc3", 1, juce::String::charToString (0xc3) },                  // lead byte at the end
        { "a\xf4\x90\x80\x80", 5, "a" + juce::String::charToString (0xf4)   // beyond U+10FFFF
                                      + juce::String::charToString (0x90)
                                      + juce::String::charToString (0x80)
                                      + juce::String::charToString (0x80) },
        { "", 0, {} },
    };

    for (const auto& c : cases)
    {
        const auto text = varn::textFromBytes (c.bytes, c.size);
        EXPECT_EQ (text, c.expected) << c.size;
        // getNumBytesAsUTF8 leaves out the terminating null, so the + 1 lets the check read up to
        // it.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1));
    }
}
