#include "document/XmlParser.h"

#include <expat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace varn
{
    namespace
    {
        /** Builds the element tree from expat's events. Children are gathered per open element
            and linked when it closes, since appending to the class library's child list walks
            it from the start each time. */
        class TreeBuilder
        {
        public:
            TreeBuilder (XML_Parser p, const XmlParser::Limits& l) : parser (p), limits (l)
            {
                XML_SetUserData (parser, this);
                XML_SetElementHandler (parser, startElement, endElement);
                XML_SetCharacterDataHandler (parser, characters);
                XML_SetStartDoctypeDeclHandler (parser, doctype);
                XML_SetEntityDeclHandler (parser, entityDeclaration);
            }

            bool feed (const char* text, size_t numBytes)
            {
                // expat takes an int length: a long text goes in pieces.
                constexpr size_t piece = (size_t) 1 << 24;

                do
                {
                    const auto n = std::min (numBytes, piece);
                    const bool last = n == numBytes;

                    if (XML_Parse (parser, text, (int) n, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                    {
                        if (error.isEmpty())
                            error = juce::String (XML_ErrorString (XML_GetErrorCode (parser)))
                                  + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));
                        return false;
                    }

                    text += n;
                    numBytes -= n;
                }
                while (numBytes > 0);

                return root != nullptr && frames.empty();
            }

            std::unique_ptr<juce::XmlElement> root;
            juce::String error;
            size_t longestValue = 0;

        private:
            struct Frame
            {
                juce::XmlElement* element;
                std::vector<std::unique_ptr<juce::XmlElement>> children;
            };

            XML_Parser parser;
            const XmlParser::Limits limits;
            std::vector<Frame> frames;
            std::string text;
            std::unordered_set<std::string> attributeNames;

            void stop (const juce::String& why)
            {
                if (error.isEmpty())
                    error = why;

                XML_StopParser (parser, XML_FALSE);
            }

            void flushText()
            {
                if (text.empty())
                    return;

                longestValue = std::max (longestValue, text.size());

                // Text of white space only between elements is layout, as the class library
                // reads it.
                const bool blank = std::all_of (text.begin(), text.end(), [] (char c)
                                                { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });

                if (! blank && ! frames.empty())
                    frames.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                        juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size()))));

                text.clear();
            }

            void start (const char* name, const char** attributes)
            {
                flushText();

                if ((int) frames.size() >= limits.maxDepth)
                    return stop ("nested deeper than " + juce::String (limits.maxDepth) + " levels");

                const auto tag = juce::String::fromUTF8 (name);

                if (! juce::XmlElement::isValidXmlName (tag))
                    return stop ("an element name the program can't hold");

                auto element = std::make_unique<juce::XmlElement> (tag);
                int count = 0;

                for (auto** a = attributes; a[0] != nullptr; a += 2)
                {
                    if (++count > limits.maxAttributesPerElement)
                        return stop ("an element with too many attributes");

                    if (attributeNames.insert (a[0]).second && (int) attributeNames.size() > limits.maxAttributeNames)
                        return stop ("too many different attribute names");

                    const auto attributeName = juce::String::fromUTF8 (a[0]);

                    if (! juce::XmlElement::isValidXmlName (attributeName))
                        return stop ("an attribute name the program can't hold");

                    const auto length = std::strlen (a[1]);
                    longestValue = std::max (longestValue, length);
                    element->setAttribute (juce::Identifier (attributeName), juce::String::fromUTF8 (a[1], (int) length));
                }

                auto* raw = element.get();

                if (frames.empty())
                    root = std::move (element);
                else
                    frames.back().children.push_back (std::move (element));

                frames.push_back ({ raw, {} });
            }

            void end()
            {
                flushText();

                if (frames.empty())
                    return;

                auto& frame = frames.back();

                for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child)
                    frame.element->prependChildElement (child->release());

                frames.pop_back();
            }

            static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
            {
                static_cast<TreeBuilder*> (self)->start (name, attributes);
            }

            static void XMLCALL endElement (void* self, const XML_Char*)
            {
                static_cast<TreeBuilder*> (self)->end();
            }

            static void XMLCALL characters (void* self, const XML_Char* s, int length)
            {
                static_cast<TreeBuilder*> (self)->text.append (s, (size_t) length);
            }

            static void XMLCALL doctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
            {
                static_cast<TreeBuilder*> (self)->stop ("a document type declaration");
            }

            static void XMLCALL entityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int,
                                                   const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
            {
                static_cast<TreeBuilder*> (self)->stop ("an entity declaration");
            }
        };

        struct ParseResult
        {
            std::unique_ptr<juce::XmlElement> root;
            size_t longestValue = 0;
        };

        ParseResult run (const char* utf8, size_t numBytes, const XmlParser::Limits& limits, juce::String* error)
        {
            const auto fail = [error] (const juce::String& why)
            {
                if (error != nullptr)
                    *error = why;

                return ParseResult();
            };

            if (utf8 == nullptr || numBytes == 0)
                return fail ("no text");

            if (numBytes > limits.maxBytes)
                return fail ("larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

            // The declared encoding is not followed: outside XML here is UTF-8.
            const auto parser = XML_ParserCreate ("UTF-8");

            if (parser == nullptr)
                return fail ("out of memory");

            ParseResult result;
            {
                TreeBuilder builder (parser, limits);

                if (builder.feed (utf8, numBytes))
                {
                    result.root = std::move (builder.root);
                    result.longestValue = builder.longestValue;
                }
                else if (error != nullptr)
                {
                    *error = builder.error.isNotEmpty() ? builder.error : juce::String ("no root element");
                }
            }

            XML_ParserFree (parser);
            return result;
        }
    }

    //==============================================================================
    std::unique_ptr<juce::XmlElement> XmlParser::parse (const char* utf8, size_t numBytes, const Limits& limits,
                                                        juce::String* error)
    {
        return run (utf8, numBytes, limits, error).root;
    }

    std::unique_ptr<juce::XmlElement> XmlParser::parse (const juce::String& text, const Limits& limits, juce::String* error)
    {
        return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits, error);
    }

    std::unique_ptr<juce::XmlElement> XmlParser::parseFile (const juce::File& file, const Limits& limits, juce::String* error)
    {
        if (! file.existsAsFile())
        {
            if (error != nullptr)
                *error = "no file";

            return nullptr;
        }

        if (file.getSize() > (juce::int64) limits.maxBytes)
        {
            if (error != nullptr)
                *error = "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";

            return nullptr;
        }

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            if (error != nullptr)
                *error = "couldn't be read";

            return nullptr;
        }

        return parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits, error);
    }

    //==============================================================================
    bool XmlParser::isSafeForClassLibrary (const char* utf8, size_t numBytes, const Limits& limits)
    {
        // That parser copies a value once per entity in it: a budget of bytes copied.
        constexpr double entityCostBudget = 64.0e6;

        const auto parsed = run (utf8, numBytes, limits, nullptr);

        if (parsed.root == nullptr)
            return false;

        const auto entities = (double) std::count (utf8, utf8 + numBytes, '&');
        return entities * (double) parsed.longestValue <= entityCostBudget;
    }

    namespace
    {
        constexpr juce::uint32 pluginStateXmlMagic = 0x21324356;

        /** The text of state in the class library's XML wrapper, as its reader takes it (up to
            the declared length and the first NUL), or nothing when the state is not wrapped XML. */
        std::optional<std::pair<const char*, size_t>> wrappedXmlText (const void* data, size_t numBytes)
        {
            if (data == nullptr || numBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != pluginStateXmlMagic)
                return std::nullopt;

            const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);

            if (declared <= 0)
                return std::nullopt;

            const auto* text = static_cast<const char*> (data) + 8;
            const auto length = std::min (numBytes - 8, (size_t) declared);
            const auto* end = std::find (text, text + length, '\0');
            return std::make_pair (text, (size_t) (end - text));
        }
    }

    bool XmlParser::isSafePluginState (const void* data, size_t numBytes)
    {
        const auto text = wrappedXmlText (data, numBytes);
        return ! text.has_value() || isSafeForClassLibrary (text->first, text->second);
    }

    std::unique_ptr<juce::XmlElement> XmlParser::parsePluginState (const void* data, size_t numBytes)
    {
        const auto text = wrappedXmlText (data, numBytes);
        return text.has_value() ? parse (text->first, text->second) : nullptr;
    }
}
