#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** What JsonParser accepts. */
    struct JsonLimits
    {
        int maxDepth = 64;
        size_t maxBytes = 67108864;
        /** Keys of one object (the class library's object searches those before on each). */
        int maxKeysPerObject = 10000;
        /** Different keys in one text (each becomes a name the whole process keeps). */
        int maxKeyNames = 10000;

        JsonLimits withMaxDepth (int d) const           { auto l = *this; l.maxDepth = d; return l; }
        JsonLimits withMaxBytes (size_t b) const        { auto l = *this; l.maxBytes = b; return l; }
    };

    //==============================================================================
    /** Every JSON text from outside (projects, caches, service replies, the model server's
        list, values in the settings) is read here, through nlohmann-json, into the class
        library's values; the class library's own JSON parser never sees outside text. The
        parser keeps no recursion and reads whole numbers of any length (beyond 64 bits they
        become floating point); the limits bound the tree. A text is one JSON value (an object
        or an array), nothing after it but white space. Objects are DynamicObjects, arrays
        arrays, whole numbers int where they fit, else int64. Safe on any thread. */
    struct JsonParser
    {
        using Limits = JsonLimits;

        /** The value, or a void var with the reason in `error`. */
        static juce::var parse (const char* utf8, size_t numBytes, const Limits& limits = {}, juce::String* error = nullptr);
        static juce::var parse (const juce::String& text, const Limits& limits = {}, juce::String* error = nullptr);

        /** The value of a file of at most limits.maxBytes, or a void var. */
        static juce::var parseFile (const juce::File& file, const Limits& limits = {}, juce::String* error = nullptr);

        /** The form of the class library's JSON::parse that says why. */
        static juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits = {});
    };
}
