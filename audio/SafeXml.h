#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** XML text from outside files is checked here before the class library's parser sees it:
        that parser loops forever on some malformed input, recurses once per nesting level and
        can read past its buffer. What passes is valid UTF-8 without NUL, at most maxDepth levels
        deep, with one root element, balanced tags, plain ASCII names, quoted attributes, known
        entities and closed comments, CDATA sections and processing instructions. Declarations
        (DOCTYPE) are refused. Linear in the length, no recursion, safe on any thread. */
    bool isSafeXml (const char* utf8, size_t numBytes, int maxDepth = 64);
    bool isSafeXml (const juce::String& text, int maxDepth = 64);

    /** The parsed document, or null when the text does not pass isSafeXml. */
    std::unique_ptr<juce::XmlElement> parseSafeXml (const juce::String& text);

    /** The parsed document of a file of at most maxBytes, or null when the file is missing,
        larger or does not pass isSafeXml. */
    std::unique_ptr<juce::XmlElement> parseSafeXml (const juce::File& file, juce::int64 maxBytes = 268435456);

    //==============================================================================
    /** Whether the class library's properties file may read `file` (its XML form): a missing
        file may; a file larger than maxBytes, one that fails isSafeXml, one whose root is not
        PROPERTIES, or one in which a value named in xmlKeys (values the program reads as XML)
        fails isSafeXml may not. */
    bool isSafePropertiesFile (const juce::File& file, const juce::StringArray& xmlKeys,
                               juce::int64 maxBytes = 67108864);

    /** The keys of the values that the class library's properties file would parse as XML when
        it writes them back (their first character other than white space is '<') and that fail
        isSafeXml. */
    juce::StringArray findUnsafeXmlValues (const juce::StringPairArray& values);

    //==============================================================================
    /** Plug-in state in the class library's XML wrapper (a magic number, a length, the text) is
        parsed by its plug-in hosts and by our built-in plug-ins: such state passes only when its
        text passes isSafeXml. Any other bytes are the plug-in's own format and pass. */
    bool isSafePluginState (const void* data, size_t numBytes);

    /** The screened document of plug-in state in the class library's XML wrapper, or null. */
    std::unique_ptr<juce::XmlElement> parseSafePluginState (const void* data, int numBytes);
}
