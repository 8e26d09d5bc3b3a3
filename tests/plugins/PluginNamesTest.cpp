/*
 * Checks that names whose UTF-8 bytes were each taken for a character are put back together, while
 * text that is already right stays as it is.
 */
#include "plugins/PluginNames.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (PluginNames, BytesOfUTF8ReadOneByOneAreReadAsUTF8Again)
    {
        const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
        // What the LV2 host makes of UTF-8: one character per byte.
        const auto byteWise = [] (const char* text)
        {
            juce::String s;
            // The cast through uint8 keeps bytes from 0x80 up positive where char is signed: 0xce
            // must become character 0xce.
            for (auto* p = text; *p != 0; ++p)
                s << juce::String::charToString ((juce::juce_wchar) (juce::uint8) *p);
            return s;
        };

        struct Case { juce::String given, expected; };
        // The last two cases guard against repairing too much. The first holds a character too
        // large to be a byte, and in the second the lone 0xf6 of the "ö" does not form valid UTF-8
        // with the "l" after it.
        const Case cases[] = {
            { byteWise ("\xce\xbc-Law Compressor"), utf8 ("\xce\xbc-Law Compressor") },
            { byteWise ("Caf\xc3\xa9 \xe2\x80\x94 Delay"), utf8 ("Caf\xc3\xa9 \xe2\x80\x94 Delay") },
            { "Plain Delay", "Plain Delay" },
            { utf8 ("\xce\xbc-Law"), utf8 ("\xce\xbc-Law") },                // already right
            { utf8 ("Z\xc3\xb6lzer EQ"), utf8 ("Z\xc3\xb6lzer EQ") },        // Latin-1 text that is no UTF-8
        };

        for (const auto& c : cases)
            EXPECT_EQ (PluginNames::readAsUTF8 (c.given), c.expected) << c.given;

        juce::PluginDescription description;
        description.name = byteWise ("\xce\xbc-Law");
        description.manufacturerName = byteWise ("St\xc3\xa9ve");
        const auto repaired = PluginNames::repaired (description);
        EXPECT_EQ (repaired.name, utf8 ("\xce\xbc-Law"));
        EXPECT_EQ (repaired.manufacturerName, utf8 ("St\xc3\xa9ve"));
    }
}
