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
}
