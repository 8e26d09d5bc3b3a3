#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** What XmlParser accepts. */
    struct XmlLimits
    {
        int maxDepth = 64;
        size_t maxBytes = 268435456;
        /** Attributes of one element (the tree sets each with a search of those before). */
        int maxAttributesPerElement = 4096;
        /** Different attribute names in one text (each becomes a name the whole process keeps). */
        int maxAttributeNames = 4096;

        XmlLimits withMaxDepth (int d) const             { auto l = *this; l.maxDepth = d; return l; }
        XmlLimits withMaxBytes (size_t b) const          { auto l = *this; l.maxBytes = b; return l; }
    };

    /** What XmlParser::scan tells of each element as it reads. */
    struct XmlVisitor
    {
        virtual ~XmlVisitor() = default;

        /** An element opens at `depth` (the root's is 0). `attributes` holds name and value
            pairs of UTF-8, then a null; `offset` is where its start tag begins in the text.
            False stops the read, which then fails. */
        virtual bool opened (int depth, const char* name, const char** attributes, size_t offset) = 0;

        /** It closes; `end` is just past its end tag (or its empty-element tag). */
        virtual bool closed (int depth, size_t end)        { juce::ignoreUnused (depth, end); return true; }

        /** Asked as an element at `depth` opens: false, and the elements inside it are not
            told (scanAccepted passes over them without reading their attributes). */
        virtual bool wantsChildren (int depth)             { juce::ignoreUnused (depth); return true; }
    };

    //==============================================================================
    /** Every XML text from outside (settings, plug-in states, iXML, insert sets, presets) is read
        here, through expat, into the class library's element trees or element by element to a
        visitor; the class library's own parser never sees outside text. expat is linear in the text and keeps no recursion; the
        limits bound what the element tree may cost. Declarations (DOCTYPE) and entities
        other than the five predefined ones and character references are refused. Safe on any
        thread. */
    struct XmlParser
    {
        using Limits = XmlLimits;

        /** The document, or null with the reason in `error` when the text is not well-formed
            UTF-8 XML within the limits. */
        static std::unique_ptr<juce::XmlElement> parse (const char* utf8, size_t numBytes, const Limits& limits = {},
                                                        juce::String* error = nullptr);
        static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits = {},
                                                        juce::String* error = nullptr);

        /** Reads the text as parse does, within the same limits, but builds nothing: each
            element goes to the visitor, its text is passed over. False with the reason in
            `error` when parse would refuse the text (names the class library can't hold
            aside) or the visitor stopped the read. */
        static bool scan (const char* utf8, size_t numBytes, XmlVisitor& visitor, const Limits& limits = {},
                          juce::String* error = nullptr);

        /** As scan, for a text this parser has already accepted, or one element of such a text
            (a settings value read as part of its file): it checks nothing it needn't to find
            the elements and their attributes, and is several times as fast. A text that is not
            well-formed gives its elements up to the first it can't read, then false; never more
            than its length in time, on any text. */
        static bool scanAccepted (const char* utf8, size_t numBytes, XmlVisitor& visitor, const Limits& limits = {});

        /** The document of a file of at most limits.maxBytes, or null. */
        static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const Limits& limits = {},
                                                            juce::String* error = nullptr);

        //==============================================================================
        /** Whether the class library's own parser, which some of its readers and plug-in hosts
            run on text we cannot route here (a WAV's iXML, plug-in state handed to a hosted
            plug-in), may be given this text: it must be well-formed within the limits, and as
            that parser grows a value once per entity, the entities times the longest value
            stay within a small budget. */
        static bool isSafeForClassLibrary (const char* utf8, size_t numBytes, const Limits& limits = {});

        /** Plug-in state in the class library's XML wrapper (a magic number, a length, the text)
            passes only when its text isSafeForClassLibrary; any other bytes are the plug-in's own
            format and pass. */
        static bool isSafePluginState (const void* data, size_t numBytes);

        /** The document of plug-in state in the class library's XML wrapper, or null. */
        static std::unique_ptr<juce::XmlElement> parsePluginState (const void* data, size_t numBytes);
    };
}
