/*
 * Reads UTF-8 XML, either into a juce::XmlElement tree or as a series of calls to a visitor,
 * within limits on size, depth and attributes. parse and scan both go through read, which owns the
 * expat parser for one call and runs a Reader subclass on it. Reader counts the depth and applies
 * the limits, while TreeBuilder and Scanner decide what becomes of each element. scanAccepted does
 * without expat and makes the same visitor calls from a small reader of its own, for text known to
 * be well-formed. The functions for files and plugin state check what surrounds the text and then
 * use the same parse.
 */
#include "document/XmlParser.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varn
{
    namespace
    {
        /** expat with the limits and refusals every read here shares; a subclass hears the
            elements. */
        class Reader
        {
        public:
            // The pointer given to expat is a Reader pointer, and every callback has to cast it
            // back to exactly that type first.
            Reader (XML_Parser p, const XmlParser::Limits& l) : parser (p), limits (l)
            {
                XML_SetUserData (parser, this);
                XML_SetElementHandler (parser, startElement, endElement);
                // A document type is refused as soon as it starts, so a text can't bring entities
                // of its own that expand to something larger.
                XML_SetStartDoctypeDeclHandler (parser, doctype);
                XML_SetEntityDeclHandler (parser, entityDeclaration);
            }

            virtual ~Reader() = default;

            bool feed (const char* text, size_t numBytes)
            {
                // expat takes an int length: a longer text goes in pieces. A text in one piece is
                // read where it lies; one in pieces is copied piece by piece into expat's buffer.
                constexpr size_t piece = (size_t) std::numeric_limits<int>::max();

                do
                {
                    // For 3000000000 bytes the first piece is 2147483647 and the second 852516353.
                    const auto n = std::min (numBytes, piece);
                    // Only the last piece is marked final. That is when expat reports elements
                    // still open at the end of the text.
                    const bool last = n == numBytes;

                    if (XML_Parse (parser, text, (int) n, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                    {
                        // After stop, expat reports only that parsing was aborted; the reason
                        // noted there says more and is kept.
                        if (error.isEmpty())
                            error = juce::String (XML_ErrorString (XML_GetErrorCode (parser)))
                                  + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));
                        return false;
                    }

                    text += n;
                    numBytes -= n;
                }
                while (numBytes > 0);

                return depth == 0 && sawRoot;
            }

            juce::String error;
            size_t longestValue = 0;

        protected:
            XML_Parser parser;
            const XmlParser::Limits limits;
            int depth = 0;

            // The first reason wins. expat can still make a callback or two after this, so
            // handlers must cope with being called once the read has been stopped.
            void stop (const juce::String& why)
            {
                if (error.isEmpty())
                    error = why;

                XML_StopParser (parser, XML_FALSE);
            }

            /** An element that passed the limits opens; false when stop was called. */
            virtual bool opened (const char* name, const char** attributes) = 0;
            virtual void closed() = 0;

        private:
            // Looked up without a copy of the name: most elements repeat names already seen.
            struct NameHash
            {
                using is_transparent = void;
                size_t operator() (std::string_view name) const noexcept { return std::hash<std::string_view>() (name); }
            };

            bool sawRoot = false;
            std::unordered_set<std::string, NameHash, std::equal_to<>> attributeNames;

            void start (const char* name, const char** attributes)
            {
                // depth is the number of elements already open: with a limit of 3, the levels 0, 1
                // and 2 open and a fourth is refused.
                if (depth >= limits.maxDepth)
                    return stop ("nested deeper than " + juce::String (limits.maxDepth) + " levels");

                int count = 0;

                // expat hands over names and values in turn, ended by a null pointer, so each step
                // of two is one attribute.
                for (auto** a = attributes; a[0] != nullptr; a += 2)
                {
                    if (++count > limits.maxAttributesPerElement)
                        return stop ("an element with too many attributes");

                    // Names are counted over the whole text, not per element. With a limit of 100,
                    // the 101st different name ends the read.
                    if (attributeNames.find (std::string_view (a[0])) == attributeNames.end())
                    {
                        attributeNames.emplace (a[0]);

                        if ((int) attributeNames.size() > limits.maxAttributeNames)
                            return stop ("too many different attribute names");
                    }

                    // Measured in bytes as expat delivers the value, with its references already
                    // replaced.
                    longestValue = std::max (longestValue, std::strlen (a[1]));
                }

                // The depth rises only after opened has agreed, so opened sees the element's own
                // depth, 0 for the root, and a refused element isn't counted.
                if (opened (name, attributes))
                {
                    sawRoot = true;
                    ++depth;
                }
            }

            void end()
            {
                // An empty root element that was refused still gets its end callback, though it
                // was never counted. Going on would make TreeBuilder take a frame from an empty
                // list.
                if (depth == 0)
                    return;

                // Called before the depth falls, so inside closed the element's own depth is depth
                // - 1.
                closed();
                --depth;
            }

            static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
            {
                static_cast<Reader*> (self)->start (name, attributes);
            }

            static void XMLCALL endElement (void* self, const XML_Char*)
            {
                static_cast<Reader*> (self)->end();
            }

            static void XMLCALL doctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
            {
                static_cast<Reader*> (self)->stop ("a document type declaration");
            }

            static void XMLCALL entityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int,
                                                   const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
            {
                static_cast<Reader*> (self)->stop ("an entity declaration");
            }
        };

        /** Builds the element tree. Children are gathered per open element and linked when it
            closes, since appending to the class library's child list walks it from the start
            each time. */
        class TreeBuilder final : public Reader
        {
        public:
            TreeBuilder (XML_Parser p, const XmlParser::Limits& l) : Reader (p, l)
            {
                XML_SetCharacterDataHandler (parser, characters);
            }

            std::unique_ptr<juce::XmlElement> root;

        private:
            // The element pointer doesn't own: the element belongs to root or to the children of
            // the frame below. When a read breaks off, those owners free what was never linked.
            struct Frame
            {
                juce::XmlElement* element;
                std::vector<std::unique_ptr<juce::XmlElement>> children;
            };

            // One frame per open element, the innermost at the back, so their number equals depth.
            std::vector<Frame> frames;
            // expat may deliver one stretch of text in several calls, so it is gathered here until
            // the next tag.
            std::string text;
            // The class library keeps attribute names in a pool behind a lock: each is looked up once.
            std::unordered_map<std::string, juce::Identifier> identifiers;

            void flushText()
            {
                if (text.empty())
                    return;

                // Measured before the test for white space, so a long run of blanks counts too.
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

            bool opened (const char* name, const char** attributes) override
            {
                // Has to come before the new element is added, so that text and elements keep
                // their order: in <a>x<b/>y</a> the children become x, b, y.
                flushText();

                const auto tag = juce::String::fromUTF8 (name);

                // Tested before anything is added. Returning false leaves frames and depth as they
                // were, so the two stay in step.
                if (! juce::XmlElement::isValidXmlName (tag))
                {
                    stop ("an element name the program can't hold");
                    return false;
                }

                auto element = std::make_unique<juce::XmlElement> (tag);

                for (auto** a = attributes; a[0] != nullptr; a += 2)
                {
                    // A name in this map has passed the test below already, so it is checked and
                    // converted only at its first appearance.
                    auto known = identifiers.find (a[0]);

                    if (known == identifiers.end())
                    {
                        const auto attributeName = juce::String::fromUTF8 (a[0]);

                        if (! juce::XmlElement::isValidXmlName (attributeName))
                        {
                            stop ("an attribute name the program can't hold");
                            return false;
                        }

                        known = identifiers.emplace (a[0], juce::Identifier (attributeName)).first;
                    }

                    element->setAttribute (known->second, juce::String::fromUTF8 (a[1]));
                }

                // Taken before the move, which leaves the unique_ptr empty.
                auto* raw = element.get();

                if (frames.empty())
                    root = std::move (element);
                else
                    frames.back().children.push_back (std::move (element));

                frames.push_back ({ raw, {} });
                return true;
            }

            void closed() override
            {
                // Text after the last child still belongs to this element, so it must join the
                // children before they are linked.
                flushText();

                auto& frame = frames.back();

                // Putting each child in front, last one first, restores their order: y, then b,
                // then x gives x, b, y. Each step costs the same however many there are, and
                // release passes the child to its parent.
                for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child)
                    frame.element->prependChildElement (child->release());

                frames.pop_back();
            }

            static void XMLCALL characters (void* self, const XML_Char* s, int length)
            {
                // The detour over Reader undoes the conversion made when the pointer was handed to
                // expat; a direct cast from void would not be valid in general.
                static_cast<TreeBuilder*> (static_cast<Reader*> (self))->text.append (s, (size_t) length);
            }
        };

        /** Hands each element to a visitor, with where it lies in the text. */
        class Scanner final : public Reader
        {
        public:
            Scanner (XML_Parser p, const XmlParser::Limits& l, XmlVisitor& v) : Reader (p, l), visitor (v) {}

        private:
            XmlVisitor& visitor;
            int skipping = -1;      // the depth of the element whose children the visitor doesn't want

            bool opened (const char* name, const char** attributes) override
            {
                // Returning true lets Reader go on counting, so the depth limit holds inside
                // skipped elements and their closing tags still match up.
                if (skipping >= 0)
                    return true;

                // The byte index is that of the tag's "<": in <a><b/></a> the visitor hears 0 for
                // a and 3 for b.
                if (! visitor.opened (depth, name, attributes, (size_t) XML_GetCurrentByteIndex (parser)))
                {
                    stop ("refused by its reader");
                    return false;
                }

                if (! visitor.wantsChildren (depth))
                    skipping = depth;

                return true;
            }

            void closed() override
            {
                // depth - 1 is the depth of the element now closing. With skipping at 1, elements
                // at 2 and deeper are passed over, while the one at 1 goes on to the visitor and
                // ends the skipping.
                if (depth - 1 > skipping && skipping >= 0)
                    return;

                skipping = -1;
                // Just past the closing ">". In <a><b/></a> the tag </a> starts at 7 and is 4
                // bytes long, so a ends at 11.
                const auto end = (size_t) (XML_GetCurrentByteIndex (parser) + XML_GetCurrentByteCount (parser));

                if (! visitor.closed (depth - 1, end))
                    stop ("refused by its reader");
            }
        };

        /** Runs a reader of type R over the text within the limits; false with the reason. */
        template <typename R, typename... Args>
        bool read (const char* utf8, size_t numBytes, const XmlParser::Limits& limits, juce::String* error,
                   const std::function<void (R&)>& done, Args&... args)
        {
            // Returns false so that each refusal is a single statement. The caller may pass null
            // when it doesn't need the reason.
            const auto fail = [error] (const juce::String& why)
            {
                if (error != nullptr)
                    *error = why;

                return false;
            };

            if (utf8 == nullptr || numBytes == 0)
                return fail ("no text");

            // Checked before a parser exists, so a text that is too large costs nothing.
            if (numBytes > limits.maxBytes)
                return fail ("larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

            // The declared encoding is not followed: outside XML here is UTF-8.
            const auto parser = XML_ParserCreate ("UTF-8");

            if (parser == nullptr)
                return fail ("out of memory");

            bool ok = false;
            {
                // The inner braces end the reader's life before the parser it points to is freed.
                R reader (parser, limits, args...);
                ok = reader.feed (utf8, numBytes);

                // done takes the results out while the reader still lives, and only after success;
                // a half-built tree goes away with the reader.
                if (ok)
                    done (reader);
                else if (error != nullptr)
                    *error = reader.error.isNotEmpty() ? reader.error : juce::String ("no root element");
            }

            XML_ParserFree (parser);
            return ok;
        }

        struct ParseResult
        {
            std::unique_ptr<juce::XmlElement> root;
            size_t longestValue = 0;
        };

        ParseResult run (const char* utf8, size_t numBytes, const XmlParser::Limits& limits, juce::String* error)
        {
            ParseResult result;
            // The returned bool isn't needed: root stays null unless the whole text was read.
            read<TreeBuilder> (utf8, numBytes, limits, error, [&result] (TreeBuilder& builder)
            {
                result.root = std::move (builder.root);
                result.longestValue = builder.longestValue;
            });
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
        // The byte count leaves out the terminating zero, which expat would refuse as a character.
        return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits, error);
    }

    bool XmlParser::scan (const char* utf8, size_t numBytes, XmlVisitor& visitor, const Limits& limits, juce::String* error)
    {
        // There is nothing to collect at the end, since the visitor hears each element as it is
        // read. When this returns false it may already have taken in part of the text.
        return read<Scanner> (utf8, numBytes, limits, error, [] (Scanner&) {}, visitor);
    }

    namespace
    {
        /** The elements of a text already found well-formed, read in one pass with no checks
            beyond those that keep the read within the text. */
        class AcceptedReader
        {
        public:
            AcceptedReader (const char* t, size_t n, XmlVisitor& v, int d) : text (t), end (t + n), visitor (v), maxDepth (d) {}

            // Reports the same depths and offsets as Scanner, so a visitor can be used with
            // either. When it returns false, the visitor may already have heard some elements.
            bool run()
            {
                int depth = 0, skipping = -1;   // the depth of the element whose children are passed over
                bool sawRoot = false;
                const char* c = text;

                // Jumps from one "<" to the next and passes over the text between them.
                while ((c = std::find (c, end, '<')) != end)
                {
                    const auto* tag = c;

                    // Comments, CDATA and processing instructions may hold "<" or ">" themselves
                    // and are skipped whole. The first two also begin with "<!", so they must be
                    // tested before the declaration is.
                    if (startsWith (c, "<!--"))
                        c = after (c + 4, "-->");
                    else if (startsWith (c, "<![CDATA["))
                        c = after (c + 9, "]]>");
                    else if (startsWith (c, "<?"))
                        c = after (c + 2, "?>");
                    else if (startsWith (c, "<!"))
                        return false;                   // a declaration: no accepted text holds one
                    else if (startsWith (c, "</"))
                    {
                        c = after (c + 2, ">");
                        if (c == nullptr || depth == 0)
                            return false;
                        // depth has been lowered already and is that of the closing element. In
                        // <a><b><c/></b></a> with the children of b unwanted, skipping is 1; </b>
                        // brings depth from 2 to 1, so the skipping ends and b is reported.
                        if (--depth > skipping && skipping >= 0)
                            continue;
                        skipping = -1;
                        if (! visitor.closed (depth, (size_t) (c - text)))
                            return false;
                    }
                    else if (skipping >= 0)
                    {
                        bool empty = false;
                        // Only the end of the tag is looked for, but the depth is still counted,
                        // or the tag that ends the skipping couldn't be told from the others.
                        c = passStartTag (c + 1, empty);
                        if (c == nullptr || depth >= maxDepth)
                            return false;
                        depth += empty ? 0 : 1;
                    }
                    else
                    {
                        bool empty = false;
                        c = readStartTag (c + 1, empty);

                        // The null test has to come first, as pointers is complete only after a
                        // whole tag was read. The name and attributes last only for this call: the
                        // next tag overwrites them.
                        if (c == nullptr || depth >= maxDepth || ! visitor.opened (depth, name.c_str(), pointers.data(), (size_t) (tag - text)))
                            return false;

                        sawRoot = true;

                        // An empty element has no closing tag, so it is closed at once with the
                        // end of its own tag, and the depth stays as it is.
                        if (empty)
                        {
                            if (! visitor.closed (depth, (size_t) (c - text)))
                                return false;
                        }
                        else
                        {
                            if (! visitor.wantsChildren (depth))
                                skipping = depth;
                            ++depth;
                        }
                    }

                    // after returns null when the marker is missing; the search at the top of the
                    // loop must not start from that.
                    if (c == nullptr)
                        return false;
                }

                return depth == 0 && sawRoot;
            }

        private:
            const char* const text;
            const char* const end;
            XmlVisitor& visitor;
            const int maxDepth;
            std::string name;
            // Names at even places, values at odd ones. It grows but never shrinks, so later tags
            // can reuse the memory of its strings.
            std::vector<std::string> values;
            std::vector<const char*> pointers;

            bool startsWith (const char* c, const char* prefix) const
            {
                const auto n = std::strlen (prefix);
                // The length is compared first, so nothing past the end of the text is read when a
                // prefix is cut off there.
                return (size_t) (end - c) >= n && std::memcmp (c, prefix, n) == 0;
            }

            // Just past the first `marker` from c, or null.
            const char* after (const char* c, const char* marker) const
            {
                const auto n = std::strlen (marker);
                const auto* found = std::search (c, end, marker, marker + n);
                return found == end ? nullptr : found + n;
            }

            static bool isSpace (char c)    { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

            // Just past the start tag after its "<", read no further than its quotes need.
            const char* passStartTag (const char* c, bool& empty) const
            {
                for (char quote = 0, previous = 0; c != end; previous = *c++)
                {
                    // A ">" or "/" between quotes is part of a value. In <a t="x>y"/> the first
                    // ">" is passed over, and the last one, with "/" just before it, ends an empty
                    // element.
                    if (quote != 0)
                        quote = *c == quote ? 0 : quote;
                    else if (*c == '"' || *c == '\'')
                        quote = *c;
                    else if (*c == '>')
                    {
                        empty = previous == '/';
                        return c + 1;
                    }
                }

                return nullptr;
            }

            const char* skipSpace (const char* c) const
            {
                while (c != end && isSpace (*c))
                    ++c;
                return c;
            }

            const char* readName (const char* c, std::string& into) const
            {
                const auto* start = c;
                // May stop at once and give an empty name; readStartTag refuses that.
                while (c != end && ! isSpace (*c) && *c != '/' && *c != '>' && *c != '=')
                    ++c;
                into.assign (start, (size_t) (c - start));
                return c;
            }

            // The start tag after its "<": its name and attributes, and just past its ">".
            const char* readStartTag (const char* c, bool& empty)
            {
                c = readName (c, name);
                size_t count = 0;

                for (;;)
                {
                    c = skipSpace (c);

                    if (c == end || name.empty())
                        return nullptr;

                    if (*c == '>' || *c == '/')
                    {
                        empty = *c == '/';
                        c += empty ? 1 : 0;

                        // Nothing may stand between "/" and ">".
                        if (c == end || *c != '>')
                            return nullptr;

                        // Built only now, because growing values can move its strings and leave
                        // earlier pointers dangling. Two attributes give five pointers with the
                        // last null, the same form in which expat delivers them.
                        pointers.resize (count * 2 + 1);
                        for (size_t i = 0; i < count * 2; ++i)
                            pointers[i] = values[i].c_str();
                        pointers[count * 2] = nullptr;
                        return c + 1;
                    }

                    if (values.size() < count * 2 + 2)
                        values.resize (count * 2 + 2);

                    c = skipSpace (readName (c, values[count * 2]));

                    if (c == end || *c != '=' || values[count * 2].empty())
                        return nullptr;

                    c = skipSpace (c + 1);

                    if (c == end || (*c != '"' && *c != '\''))
                        return nullptr;

                    const auto quote = *c++;
                    // Only the same kind of quote ends the value, so "it's" is read whole.
                    const auto* close = std::find (c, end, quote);

                    if (close == end || ! decode (c, close, values[count * 2 + 1]))
                        return nullptr;

                    c = close + 1;
                    ++count;
                }
            }

            // An attribute's value as XML reads it: references replaced, each line break, CR
            // LF pair and tab a space.
            static bool decode (const char* c, const char* close, std::string& into)
            {
                into.clear();

                while (c != close)
                {
                    if (*c != '&')
                    {
                        // Plain characters are appended a run at a time rather than one by one.
                        const auto* run = c;
                        while (c != close && *c != '&' && *c != '\t' && *c != '\r' && *c != '\n')
                            ++c;
                        into.append (run, (size_t) (c - run));

                        if (c != close && *c != '&')
                        {
                            // A CR with LF after it counts as one break, so it gives one space and
                            // not two. A break written as &#10; takes the path for references
                            // below and stays a line break.
                            c += (*c == '\r' && c + 1 != close && c[1] == '\n') ? 2 : 1;
                            into += ' ';
                        }
                        continue;
                    }

                    const auto* semicolon = std::find (c, close, ';');

                    if (semicolon == close)
                        return false;

                    const std::string_view entity (c + 1, (size_t) (semicolon - c - 1));
                    c = semicolon + 1;

                    if (entity == "amp")        into += '&';
                    else if (entity == "lt")    into += '<';
                    else if (entity == "gt")    into += '>';
                    else if (entity == "quot")  into += '"';
                    else if (entity == "apos")  into += '\'';
                    else if (entity.size() > 1 && entity[0] == '#')
                    {
                        // Both &#x41; and &#65; give 65: 4 * 16 + 1 in hex, 6 * 10 + 5 in decimal.
                        const bool hex = entity[1] == 'x';
                        juce::uint32 code = 0;

                        for (size_t i = hex ? 2 : 1; i < entity.size(); ++i)
                        {
                            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) entity[i]);
                            // Letters are digits only in hex. Testing code before it is multiplied
                            // keeps it from overflowing, however many digits follow.
                            if (digit < 0 || (! hex && digit > 9) || code > 0x10ffff)
                                return false;
                            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
                        }

                        // Also catches a reference without digits such as &#x;, which leaves code
                        // at 0.
                        if (code == 0 || code > 0x10ffff)
                            return false;

                        // Four bytes are enough for the UTF-8 form of any code up to 0x10ffff.
                        char bytes[4];
                        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) code);
                        juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) code);
                        into.append (bytes, n);
                    }
                    else
                    {
                        return false;
                    }
                }

                return true;
            }
        };
    }

    bool XmlParser::scanAccepted (const char* utf8, size_t numBytes, XmlVisitor& visitor, const Limits& limits)
    {
        // Null and empty text are turned away before the reader does arithmetic on the pointer. Of
        // the limits, only the depth is used here.
        return utf8 != nullptr && numBytes > 0 && AcceptedReader (utf8, numBytes, visitor, limits.maxDepth).run();
    }

    std::unique_ptr<juce::XmlElement> XmlParser::parseFile (const juce::File& file, const Limits& limits, juce::String* error)
    {
        if (! file.existsAsFile())
        {
            if (error != nullptr)
                *error = "no file";

            return nullptr;
        }

        // Asked before loading, so a file that is too large isn't brought into memory. parse tests
        // the bytes really read once more, which covers a file that grew in between.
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

        // A text this parser refuses is answered with false straight away, without weighing its
        // cost.
        const auto parsed = run (utf8, numBytes, limits, nullptr);

        if (parsed.root == nullptr)
            return false;

        // Counts every "&", also those in comments and CDATA, so the estimate is never below the
        // real number of references. 1000 of them with a longest value of 64000 bytes just fit the
        // budget; one byte more doesn't.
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
            // The header takes eight bytes, four for the mark and four for the length. The size is
            // tested before either is read.
            if (data == nullptr || numBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != pluginStateXmlMagic)
                return std::nullopt;

            // Read as signed, so a length with its top bit set turns negative and is refused
            // below.
            const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);

            if (declared <= 0)
                return std::nullopt;

            const auto* text = static_cast<const char*> (data) + 8;
            // A declared length beyond the data is cut to what is there: 100 bytes that declare
            // 500 give at most 92 bytes of text.
            const auto length = std::min (numBytes - 8, (size_t) declared);
            const auto* end = std::find (text, text + length, '\0');
            return std::make_pair (text, (size_t) (end - text));
        }
    }

    bool XmlParser::isSafePluginState (const void* data, size_t numBytes)
    {
        const auto text = wrappedXmlText (data, numBytes);
        // State that isn't wrapped XML passes, because there is no XML in it to weigh. The text is
        // found by the same function parsePluginState uses, so both look at the same bytes.
        return ! text.has_value() || isSafeForClassLibrary (text->first, text->second);
    }

    std::unique_ptr<juce::XmlElement> XmlParser::parsePluginState (const void* data, size_t numBytes)
    {
        const auto text = wrappedXmlText (data, numBytes);
        // Null stands both for state that isn't wrapped XML and for XML that was refused; the
        // caller can't tell the two apart.
        return text.has_value() ? parse (text->first, text->second) : nullptr;
    }
}
