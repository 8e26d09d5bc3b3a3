/*
 * Screens XML text in one forward pass before the class library's parser may see it, and accepts
 * only a plain subset: one root element, matching tags, limited nesting, the five predefined
 * entities and numeric ones, and no document type. Strings, files, property values and wrapped
 * plugin state all end up in isSafeXml(), which checks the bytes as a whole and then runs a Screen
 * over them. The parse functions hand text to juce::parseXML only after it has passed, and answer
 * null otherwise. Nesting is limited because that parser recurses into child elements.
 */
#include "audio/SafeXml.h"

#include <optional>
#include <vector>

namespace varn
{
    namespace
    {
        // A scanner for a single run. `p` only moves forward, and a method that returns false may
        // leave it anywhere, so a failure has to end the whole run. The text isn't copied and must
        // outlive the object.
        class Screen
        {
        public:
            Screen (const char* text, size_t length, int depthLimit) : p (text), end (text + length), maxDepth (depthLimit) {}

            bool run()
            {
                // Skips a UTF-8 byte order mark. The casts matter where char is signed, since such
                // bytes would compare as negative numbers.
                if (remaining() >= 3 && (juce::uint8) p[0] == 0xEF && (juce::uint8) p[1] == 0xBB && (juce::uint8) p[2] == 0xBF)
                    p += 3;

                if (! skipMisc())
                    return false;

                // A "<!DOCTYPE" is not skipped by skipMisc(), so it arrives here and fails in
                // startTag(), as '!' can't start a name. That is how documents with entities of
                // their own are kept out.
                if (p == end || *p != '<' || ! element())
                    return false;

                // After the root only white space, comments and processing instructions may
                // follow; a second root or stray text is refused.
                return skipMisc() && p == end;
            }

        private:
            const char* p;
            const char* const end;
            const int maxDepth;
            // The names of the elements still open, innermost last, as pointers into the text with
            // their lengths.
            std::vector<std::pair<const char*, size_t>> open;

            size_t remaining() const noexcept   { return (size_t) (end - p); }

            bool startsWith (const char* s) const noexcept
            {
                const auto n = std::strlen (s);
                // The length is compared first, so that nothing is read past the end; the text
                // needs no terminator.
                return remaining() >= n && std::memcmp (p, s, n) == 0;
            }

            static bool isSpace (char c) noexcept        { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
            // JUCE's char version of isLetter() knows only ASCII letters, so a tag or attribute
            // name with an accented letter is refused, while such letters pass in text and
            // attribute values.
            static bool isNameStart (char c) noexcept    { return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':'; }
            static bool isNameChar (char c) noexcept     { return isNameStart (c) || juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.'; }

            void skipSpace() noexcept
            {
                while (p != end && isSpace (*p))
                    ++p;
            }

            bool skipPast (const char* terminator)
            {
                const auto n = std::strlen (terminator);

                // Stops once too little is left to hold the terminator, so an unclosed comment or
                // section fails here.
                for (; remaining() >= n; ++p)
                {
                    if (std::memcmp (p, terminator, n) == 0)
                    {
                        p += n;
                        return true;
                    }
                }

                return false;
            }

            bool name (const char** start = nullptr, size_t* length = nullptr)
            {
                if (p == end || ! isNameStart (*p))
                    return false;

                const auto* first = p;

                while (p != end && isNameChar (*p))
                    ++p;

                if (start != nullptr)   *start = first;
                if (length != nullptr)  *length = (size_t) (p - first);
                return true;
            }

            // <?target ...?>
            bool processingInstruction()
            {
                p += 2;
                // The name has to end at white space or at the closing "?>", so "<?a+?>" is
                // refused. An XML declaration passes through here like any other instruction.
                return name() && (p == end || isSpace (*p) || startsWith ("?>")) && skipPast ("?>");
            }

            bool comment()
            {
                // The opening is stepped over whole, so its dashes can't serve for the end as
                // well: "<!-->" is still open.
                p += 4;
                return skipPast ("-->");
            }

            // Whitespace, comments and processing instructions around the root element.
            bool skipMisc()
            {
                for (;;)
                {
                    skipSpace();

                    if (startsWith ("<?"))
                    {
                        if (! processingInstruction())
                            return false;
                    }
                    else if (startsWith ("<!--"))
                    {
                        if (! comment())
                            return false;
                    }
                    else
                    {
                        return true;
                    }
                }
            }

            bool entity()
            {
                ++p;
                const auto* start = p;

                // Looks at no more than 11 characters for the ';', so a stray '&' in long text is
                // refused early and `body` stays short.
                while (p != end && *p != ';' && p - start <= 10)
                {
                    if (! juce::CharacterFunctions::isLetterOrDigit (*p) && *p != '#')
                        return false;

                    ++p;
                }

                if (p == end || *p != ';')
                    return false;

                const juce::String body (start, (size_t) (p - start));
                ++p;

                if (body == "lt" || body == "gt" || body == "amp" || body == "quot" || body == "apos")
                    return true;

                // "&#x41;" gives the body "#x41" and passes; "&#x;" has no digits and fails, as
                // does a named entity beyond the five above.
                if (body.startsWith ("#x") || body.startsWith ("#X"))
                    return body.length() > 2 && body.substring (2).containsOnly ("0123456789abcdefABCDEF");

                return body.startsWith ("#") && body.length() > 1 && body.substring (1).containsOnly ("0123456789");
            }

            // From '<' of a start tag to past its '>' (pushing it) or past "/>".
            bool startTag()
            {
                ++p;
                const char* tag = nullptr;
                size_t tagLength = 0;

                if (! name (&tag, &tagLength))
                    return false;

                for (;;)
                {
                    // Noted before the space is skipped, because an attribute needs space in front
                    // of it: a="1"b="2" is refused at the b.
                    const bool spaced = p != end && isSpace (*p);
                    skipSpace();

                    if (p == end)
                        return false;

                    if (*p == '>')
                    {
                        ++p;

                        // Tested before the push, so `open` never grows past maxDepth: with a
                        // limit of 2, the third tag of "<a><b><c>" fails.
                        if ((int) open.size() >= maxDepth)
                            return false;

                        open.emplace_back (tag, tagLength);
                        return true;
                    }

                    if (startsWith ("/>"))
                    {
                        // An empty element is never pushed, so it needs no end tag and doesn't
                        // count towards the depth.
                        p += 2;
                        return true;
                    }

                    if (! spaced || ! name())
                        return false;

                    skipSpace();

                    if (p == end || *p++ != '=')
                        return false;

                    skipSpace();

                    if (p == end || (*p != '"' && *p != '\''))
                        return false;

                    const char quote = *p++;

                    // The value runs to the same kind of quote that opened it, so the other kind
                    // may stand inside. A raw '<' is refused, and entities are held to the same
                    // rules as in text.
                    while (p != end && *p != quote)
                    {
                        if (*p == '<')
                            return false;

                        if (*p == '&')
                        {
                            if (! entity())
                                return false;
                        }
                        else
                        {
                            ++p;
                        }
                    }

                    if (p == end)
                        return false;

                    ++p;
                }
            }

            bool endTag()
            {
                p += 2;
                const char* tag = nullptr;
                size_t tagLength = 0;

                // The name pointers of the end tag lead into the text, so comparing it with the
                // start tag copies nothing.
                if (open.empty() || ! name (&tag, &tagLength))
                    return false;

                skipSpace();

                if (p == end || *p != '>')
                    return false;

                ++p;
                const auto& top = open.back();

                // Lengths first: "</ab>" must not close "<abc>", and memcmp needs both names to be
                // that long. Since only the innermost element is compared, "<a><b></a></b>" fails.
                if (top.second != tagLength || std::memcmp (top.first, tag, tagLength) != 0)
                    return false;

                open.pop_back();
                return true;
            }

            // The root element and everything inside it, without recursion.
            bool element()
            {
                if (! startTag())
                    return false;

                // Ends with the root's end tag, leaving `p` just behind it for run(). A root such
                // as "<a/>" pushed nothing, so the loop is skipped.
                while (! open.empty())
                {
                    if (p == end)
                        return false;

                    if (*p == '&')
                    {
                        if (! entity())
                            return false;
                    }
                    else if (*p != '<')
                    {
                        ++p;
                    }
                    else if (startsWith ("</"))
                    {
                        if (! endTag())
                            return false;
                    }
                    else if (startsWith ("<!--"))
                    {
                        if (! comment())
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        // Nothing inside the section is examined, so '<' and '&' are plain text up
                        // to the first "]]>".
                        p += 9;

                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else if (startsWith ("<?"))
                    {
                        if (! processingInstruction())
                            return false;
                    }
                    else if (! startTag())
                    {
                        return false;
                    }
                }

                return true;
            }
        };
    }

    bool isSafeXml (const char* utf8, size_t numBytes, int maxDepth)
    {
        // The size must fit the int that JUCE's UTF-8 calls take. A zero byte is refused because
        // JUCE ends a string there, so the text parsed would be shorter than the text screened.
        // Empty input gets through these tests, but run() then finds no root and refuses it.
        if (utf8 == nullptr || numBytes > (size_t) std::numeric_limits<int>::max()
             || std::memchr (utf8, 0, numBytes) != nullptr
             || ! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
            return false;

        return Screen (utf8, numBytes, maxDepth).run();
    }

    bool isSafeXml (const juce::String& text, int maxDepth)
    {
        const auto* utf8 = text.toRawUTF8();
        return isSafeXml (utf8, std::strlen (utf8), maxDepth);
    }

    std::unique_ptr<juce::XmlElement> parseSafeXml (const juce::String& text)
    {
        return isSafeXml (text) ? juce::parseXML (text) : nullptr;
    }

    std::unique_ptr<juce::XmlElement> parseSafeXml (const juce::File& file, juce::int64 maxBytes)
    {
        if (! file.existsAsFile() || file.getSize() > maxBytes)
            return nullptr;

        juce::MemoryBlock bytes;

        // The size is tested again after loading, as the file may have grown since the first look.
        if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxBytes)
            return nullptr;

        const auto* text = static_cast<const char*> (bytes.getData());

        // The raw bytes are screened before a String is made of them, so malformed UTF-8 is
        // refused, not converted.
        if (! isSafeXml (text, bytes.getSize()))
            return nullptr;

        return juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize()));
    }

    //==============================================================================
    namespace
    {
        // The class library's parser skips white space, then reads an element when it finds '<'.
        bool parsedAsXml (const juce::String& value)
        {
            // Has to agree with the parser on what counts as XML. A value such as "hello" is no
            // XML and is not screened at all.
            return value.trimStart().startsWithChar ('<');
        }
    }

    bool isSafePropertiesFile (const juce::File& file, const juce::StringArray& xmlKeys, juce::int64 maxBytes)
    {
        // A file that isn't there has nothing to refuse, but one that can't be read, is too large
        // or has another root tag gives false.
        if (! file.exists())
            return true;

        const auto root = parseSafeXml (file, maxBytes);

        if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
            return false;

        for (const auto* value : root->getChildWithTagNameIterator ("VALUE"))
        {
            // A value held as an element was screened with the file.
            const auto text = value->getStringAttribute ("val");

            // Parsing the file has already undone the escapes, so val="&lt;a>" is now "<a>", text
            // that the screening of the file saw only as an attribute. It needs a pass of its own
            // before anyone parses it.
            if (xmlKeys.contains (value->getStringAttribute ("name")) && parsedAsXml (text) && ! isSafeXml (text))
                return false;
        }

        return true;
    }

    juce::StringArray findUnsafeXmlValues (const juce::StringPairArray& values)
    {
        juce::StringArray keys;

        for (int i = 0; i < values.size(); ++i)
        {
            const auto& text = values.getAllValues()[i];

            // Collects the key, not the value, and leaves the decision to the caller; an empty
            // result means that nothing was refused.
            if (parsedAsXml (text) && ! isSafeXml (text))
                keys.add (values.getAllKeys()[i]);
        }

        return keys;
    }

    //==============================================================================
    namespace
    {
        constexpr juce::uint32 pluginStateXmlMagic = 0x21324356;

        /** The text of state in the class library's XML wrapper, as its reader takes it (up to
            the declared length and the first NUL), or nothing when the state is not wrapped XML. */
        std::optional<std::pair<const char*, size_t>> wrappedXmlText (const void* data, size_t numBytes)
        {
            // The header takes 8 bytes, the mark and then the length, so at least one byte of text
            // has to follow.
            if (data == nullptr || numBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != pluginStateXmlMagic)
                return std::nullopt;

            const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);

            if (declared <= 0)
                return std::nullopt;

            const auto* text = static_cast<const char*> (data) + 8;
            // The declared length may exceed what is there: 100 declared in a state of 60 bytes
            // gives 52. Without the minimum the search below would read past the data.
            const auto length = juce::jmin (numBytes - 8, (size_t) declared);
            // Cutting at the first NUL is needed because isSafeXml() refuses text that contains
            // one, and a terminator within the declared length would fail a sound state.
            const auto* end = std::find (text, text + length, '\0');
            return std::make_pair (text, (size_t) (end - text));
        }
    }

    bool isSafePluginState (const void* data, size_t numBytes)
    {
        const auto text = wrappedXmlText (data, numBytes);
        // State that isn't wrapped XML passes, since there is no XML in it to screen; true
        // therefore doesn't mean that parseSafePluginState() will return an element.
        return ! text.has_value() || isSafeXml (text->first, text->second);
    }

    std::unique_ptr<juce::XmlElement> parseSafePluginState (const void* data, int numBytes)
    {
        // A negative size becomes 0 and so "not wrapped"; cast directly, it would turn into a huge
        // count.
        const auto text = wrappedXmlText (data, (size_t) juce::jmax (0, numBytes));

        // Null stands for both unwrapped and refused state; isSafePluginState() tells the two
        // apart.
        if (! text.has_value() || ! isSafeXml (text->first, text->second))
            return nullptr;

        return juce::parseXML (juce::String::fromUTF8 (text->first, (int) text->second));
    }
}
