/*
 * Holds the XML parser to what it accepts, what it refuses and what it costs. The same texts go
 * through parse(), which builds a tree, and through scan() and scanAccepted(), which report
 * elements to a visitor with their byte offsets. The results are compared with each other as well
 * as with fixed expectations. The last tests cover the separate question whether a text or a
 * plug-in state may be handed to the class library's own parser.
 */
#include <gtest/gtest.h>

#include "document/XmlParser.h"

#include <ctime>

namespace varn
{
    namespace
    {
        // The path is relative to the working directory, so the tests have to run from a folder
        // beside audio. The caller asserts that the file loads, and a wrong directory shows as a
        // failure there.
        juce::File hostile (const char* name)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile ("../audio/hostile").getChildFile (name);
        }

        /** The processor time the work takes on this thread: a loaded machine does not change it. */
        double secondsFor (const std::function<void()>& work)
        {
            // The clock belongs to the calling thread, so work handed to another thread would not
            // be counted. Only the difference of two readings has a meaning.
            const auto now = []
            {
                timespec t {};
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
                return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
            };
            const auto start = now();
            work();
            return now() - start;
        }

        // Measures with strlen, so it suits literals without a zero byte inside.
        bool safeForClassLibrary (const char* text)
        {
            return XmlParser::isSafeForClassLibrary (text, std::strlen (text));
        }

        /** What a scan tells, one line an event; the children of elements at `skipped` are not wanted. */
        struct Events final : XmlVisitor
        {
            // Elements start at depth 0, so the default of -1 matches none and the children of
            // every element are wanted.
            explicit Events (int s = -1) : skipped (s) {}

            juce::StringArray lines;
            const int skipped;

            bool wantsChildren (int depth) override     { return depth != skipped; }

            // The attributes come as name and value in turn, ended by a null pointer, hence the
            // step of 2. A line reads like "0 <A @0 v=[x]". The text is copied into it, so nothing
            // depends on the pointers after the call.
            bool opened (int depth, const char* name, const char** attributes, size_t offset) override
            {
                auto line = juce::String (depth) + " <" + juce::String::fromUTF8 (name) + " @" + juce::String ((juce::int64) offset);
                for (auto** a = attributes; a[0] != nullptr; a += 2)
                    line << " " << juce::String::fromUTF8 (a[0]) << "=[" << juce::String::fromUTF8 (a[1]) << "]";
                lines.add (line);
                return true;
            }

            // The end is the offset just past the element's last byte, so end minus the opening
            // offset is its length.
            bool closed (int depth, size_t end) override
            {
                lines.add (juce::String (depth) + " > @" + juce::String ((juce::int64) end));
                return true;
            }
        };

        // Lays out a marker, the byte count, the text and a closing zero byte. The count covers
        // the text alone, without that zero.
        juce::MemoryBlock wrappedState (const juce::String& text)
        {
            juce::MemoryOutputStream out;
            out.writeInt (0x21324356);
            out.writeInt ((int) text.getNumBytesAsUTF8());
            out << text;
            out.writeByte (0);
            return out.getMemoryBlock();
        }
    }

    TEST (XmlParser, ReadsWellFormedTextIntoTheElementTreeAndRefusesTheRest)
    {
        const struct { const char* text; bool parses; } cases[] = {
            { "<BWFXML><TRACK_LIST><TRACK><NAME>Boom</NAME></TRACK></TRACK_LIST></BWFXML>", true },
            { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b='1' c=\"&amp;&#65;&#x42;\"><!-- x --><![CDATA[<>]]>t&lt;<B/></A>\n", true },
            { "<A><?pi data?></A>", true },
            { "\xEF\xBB\xBF<A/>", true },
            { "<A><?" "?>X", false },            // once made the class library's parser loop
            { "<A><?" "?></A>", false },
            { "<A>", false },
            { "<A></B>", false },
            { "<A></A><B></B>", false },
            { "<A b=1></A>", false },
            { "<A b='1' b='2'/>", false },
            { "<A>&bogus;</A>", false },
            { "<A>& </A>", false },
            { "<!DOCTYPE A><A></A>", false },
            { "<!DOCTYPE A [<!ENTITY e \"eee\">]><A>&e;</A>", false },
            { "<A><!-- open</A>", false },
            { "< A></A>", false },
            { "", false },
        };

        for (const auto& c : cases)
        {
            juce::String error;
            const auto xml = XmlParser::parse (juce::String::fromUTF8 (c.text), {}, &error);
            // The error text must agree with the result in both directions: empty for a tree,
            // filled for a refusal.
            EXPECT_EQ (xml != nullptr, c.parses) << c.text;
            EXPECT_EQ (error.isEmpty(), c.parses) << c.text << ": " << error;
        }

        // What the tree holds: attributes decoded, text and CDATA in order, layout dropped.
        const auto xml = XmlParser::parse (juce::String::fromUTF8 (cases[1].text));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("c"), "&AB");
        // The comment leaves no trace, the CDATA section gives <> as plain text, and t&lt; adds
        // t<.
        EXPECT_EQ (xml->getAllSubText(), "<>t<");
        ASSERT_NE (xml->getChildByName ("B"), nullptr);
        const auto laidOut = XmlParser::parse (juce::String::fromUTF8 ("<A>\n  <B x=\"1\"/>\n  <C>\xC3\xBC \xE2\x99\xAB</C>\n</A>"));
        ASSERT_NE (laidOut, nullptr);
        // Text counts as a child in this tree, so keeping the line breaks and indents around B and
        // C would give 5 children.
        EXPECT_EQ (laidOut->getNumChildElements(), 2);
        EXPECT_EQ (laidOut->getChildElement (1)->getAllSubText(), juce::String (juce::CharPointer_UTF8 ("\xC3\xBC \xE2\x99\xAB")));

        juce::MemoryBlock hang;
        ASSERT_TRUE (hostile ("parser-hang-min.bin").loadFileAsData (hang));
        // Reaching the check at all is half of the test: the parser has to come to an end on these
        // bytes and then refuse them.
        EXPECT_EQ (XmlParser::parse (static_cast<const char*> (hang.getData()), hang.getSize()), nullptr);
        // The length is given by hand, 3 + 1 + 4 bytes, because strlen would stop at the embedded
        // zero. The next text has a lone UTF-8 lead byte in that place.
        EXPECT_EQ (XmlParser::parse ("<A>\0</A>", (size_t) 8), nullptr);
        EXPECT_EQ (XmlParser::parse ("<A>\xC3</A>", (size_t) 8), nullptr);
        // Four bytes against a limit of three: a text over the limit is refused even though it is
        // well formed.
        EXPECT_EQ (XmlParser::parse ("<A/>", 4, XmlParser::Limits().withMaxBytes (3)), nullptr);
    }

    TEST (XmlParser, AScanTellsEachElementWhereItStandsAndAcceptedTextIsScannedAlike)
    {
        // The text each element spans, as the offsets tell it, is that element.
        const juce::String tenMegabytes = juce::String::repeatedString ("ab&amp;", 10 << 20 >> 3);
        // The spans list elements that must be found, not all of them. The texts put tags into a
        // comment, a CDATA section and a processing instruction, and a > into a value, where a
        // scan that only looks for brackets would lose its place.
        const struct { juce::String text; juce::StringArray spans; } cases[] = {
            { "<A b='1' c=\"&amp;&#65;&#x42;&#x10FFFF;\"><!-- <x> --><![CDATA[<B>]]>t&lt;<B/></A>", { "<B/>" } },
            { "<?xml version=\"1.0\"?>\n<P>\n  <V name=\"k\" val=\"x\n\ty\r\nz &#10;\"/>\n  <V name='>'><K a=\"1\"  ><L/></K ></V>\n</P>\n",
              { "<V name=\"k\" val=\"x\n\ty\r\nz &#10;\"/>", "<V name='>'><K a=\"1\"  ><L/></K ></V>", "<K a=\"1\"  ><L/></K >", "<L/>" } },
            { juce::CharPointer_UTF8 ("<A><?pi <B/> ?><B\n x = \"\xC3\xA9\" /></A>"),
              { juce::String (juce::CharPointer_UTF8 ("<B\n x = \"\xC3\xA9\" />")) } },
            // Tens of megabytes.
            { "<A><B v=\"" + tenMegabytes + "\"/><B v=\"" + tenMegabytes + "\"/><C/></A>", { "<C/>" } },
        };

        for (const auto& c : cases)
        {
            const auto* utf8 = c.text.toRawUTF8();
            const auto numBytes = c.text.getNumBytesAsUTF8();
            Events checked, accepted;
            juce::String error;
            // scan() checks the text as it goes. scanAccepted() is for text that was accepted
            // before, so it runs second, and both must tell the same events. Messages quote 80
            // characters because some texts run to megabytes.
            ASSERT_TRUE (XmlParser::scan (utf8, numBytes, checked, {}, &error)) << error << ": " << c.text.substring (0, 80);
            ASSERT_TRUE (XmlParser::scanAccepted (utf8, numBytes, accepted)) << c.text.substring (0, 80);
            EXPECT_EQ (accepted.lines, checked.lines) << c.text.substring (0, 80);

            // Children that aren't wanted are passed over alike.
            Events checkedTop (1), acceptedTop (1);
            ASSERT_TRUE (XmlParser::scan (utf8, numBytes, checkedTop));
            ASSERT_TRUE (XmlParser::scanAccepted (utf8, numBytes, acceptedTop));
            EXPECT_EQ (acceptedTop.lines, checkedTop.lines) << c.text.substring (0, 80);
            // getIntValue() reads the depth at the start of the line. With the children of depth 1
            // unwanted, nothing deeper may be told.
            for (const auto& line : checkedTop.lines)
                EXPECT_LE (line.getIntValue(), 1) << line;

            // Every span is one element: its start and end pair up.
            juce::StringArray spans;
            // A stack of opening offsets. Elements nest, so a closing line belongs to the offset
            // pushed last.
            juce::Array<int> open;
            for (const auto& line : checked.lines)
            {
                // Used for closing lines only. An opening line may hold another @ in a value, so
                // its offset is taken from the first @ up to the next space.
                const auto at = line.fromLastOccurrenceOf ("@", false, false).getIntValue();
                if (line.contains (" <"))
                    open.add (line.fromFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (" ", false, false).getIntValue());
                else
                {
                    const auto start = open.removeAndReturn (open.size() - 1);
                    spans.add (juce::String::fromUTF8 (utf8 + start, at - start));
                }
            }
            for (const auto& span : c.spans)
                EXPECT_TRUE (spans.contains (span)) << span;
            // Each span must also parse on its own, which fails if an offset is off by even one
            // byte or a start is paired with the wrong end.
            for (const auto& span : spans)
                EXPECT_NE (XmlParser::parse (span), nullptr) << span.substring (0, 80);
        }

        // Attributes read as the tree reads them.
        Events decoded;
        const char* text = "<A v=\"x\n\ty\r\nz &#10;&lt;\" w='&quot;\"'/>";
        ASSERT_TRUE (XmlParser::scanAccepted (text, std::strlen (text), decoded));
        const auto tree = XmlParser::parse (text);
        ASSERT_NE (tree, nullptr);
        // The expected line is built from the tree's values, so line breaks, tabs and entities
        // must come out alike on both ways.
        EXPECT_EQ (decoded.lines[0], "0 <A @0 v=[" + tree->getStringAttribute ("v") + "] w=[" + tree->getStringAttribute ("w") + "]");

        // What parse refuses, scan refuses; every text cut short reads no further than it goes.
        const char* refused[] = { "<A>", "<A></B>", "<A b=1></A>", "<A b='1' b='2'/>", "<!DOCTYPE A><A></A>", "<A>&bogus;</A>", "" };
        for (const auto* r : refused)
        {
            Events none;
            EXPECT_FALSE (XmlParser::scan (r, std::strlen (r), none)) << r;
        }
        const auto full = cases[1].text;
        Events whole;
        ASSERT_TRUE (XmlParser::scanAccepted (full.toRawUTF8(), full.getNumBytesAsUTF8(), whole));
        // The longest cut leaves off the final newline and the last >, so the root is never closed
        // in full. Events told before the end must match those of the whole text, and an extra one
        // fails too, as StringArray returns an empty string past its end.
        for (size_t n = 0; n < full.getNumBytesAsUTF8() - 1; ++n)
        {
            Events part;
            const auto read = XmlParser::scanAccepted (full.toRawUTF8(), n, part);
            EXPECT_TRUE (! read || part.lines == whole.lines) << n;
            for (int i = 0; i < part.lines.size(); ++i)
                ASSERT_EQ (part.lines[i], whole.lines[i]) << n;
        }
    }

    TEST (XmlParser, DepthIsAnOptionOfTheParser)
    {
        juce::String deep;

        for (int i = 0; i < 64; ++i)
            deep = "<a>" + deep + "</a>";

        // 64 nested elements, counting the outermost, are the most the default limits accept. One
        // more is refused until the limit is raised to 65.
        EXPECT_NE (XmlParser::parse (deep), nullptr);
        EXPECT_EQ (XmlParser::parse ("<a>" + deep + "</a>"), nullptr);
        EXPECT_NE (XmlParser::parse ("<a>" + deep + "</a>", XmlParser::Limits().withMaxDepth (65)), nullptr);
    }

    TEST (XmlParser, CostGrowsWithTheTextNotItsSquare)
    {
        // 300,000 entities in one value, 200,000 siblings, 1 MB of plain value: each once cost
        // minutes in a parser that grew the value per entity or walked the children per append.
        juce::String entities, siblings;
        {
            juce::MemoryOutputStream out;
            out << "<PLUGINS><PLUGIN name=\"";
            for (int i = 0; i < 300000; ++i)
                out << "&lt;x";
            out << "\"/></PLUGINS>";
            entities = out.toString();
        }
        {
            juce::MemoryOutputStream out;
            out << "<LIST>";
            for (int i = 0; i < 200000; ++i)
                out << "<I n=\"" << i << "\"/>";
            out << "</LIST>";
            siblings = out.toString();
        }
        const auto plain = "<V v=\"" + juce::String::repeatedString ("a", 1 << 20) + "\"/>";

        std::unique_ptr<juce::XmlElement> a, b, c;
        // The limit of one second covers all three texts together. The trees are kept for the
        // checks that follow, which show that the speed was not gained by dropping content.
        EXPECT_LT (secondsFor ([&] { a = XmlParser::parse (entities); b = XmlParser::parse (siblings); c = XmlParser::parse (plain); }), 1.0);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        ASSERT_NE (c, nullptr);
        // Each &lt;x decodes to two characters, so 300000 of them give 600000.
        EXPECT_EQ (a->getChildElement (0)->getStringAttribute ("name").length(), 600000);
        EXPECT_EQ (b->getNumChildElements(), 200000);
        EXPECT_EQ (b->getChildElement (199999)->getIntAttribute ("n"), 199999);
        EXPECT_EQ (c->getStringAttribute ("v").length(), 1 << 20);

        // The class library's own parser, which some of its readers run, is given neither the
        // entity-heavy value nor what the limits refuse; the plain megabyte is linear for it too.
        const auto* utf8 = entities.toRawUTF8();
        EXPECT_FALSE (XmlParser::isSafeForClassLibrary (utf8, std::strlen (utf8)));
        EXPECT_TRUE (XmlParser::isSafeForClassLibrary (plain.toRawUTF8(), plain.getNumBytesAsUTF8()));
        // A few entities are fine. It is their number in the text above that rules it out.
        EXPECT_TRUE (safeForClassLibrary ("<A b=\"&lt;&gt;\">&amp;</A>"));
        EXPECT_FALSE (safeForClassLibrary ("<A><?" "?>X"));

        // The 5000 names all differ, so this is refused for the number of attributes and not for a
        // duplicate.
        juce::String manyNames = "<A";
        for (int i = 0; i < 5000; ++i)
            manyNames << " a" << i << "=\"\"";
        EXPECT_EQ (XmlParser::parse (manyNames + "/>"), nullptr);
    }

    TEST (XmlParser, PluginStateInTheClassLibrarysXmlWrapper)
    {
        // The two answers are independent. The entity-heavy state is kept from the class library's
        // parser, yet this parser reads it. Bytes without the wrapper, and an empty state, hold no
        // XML to parse and therefore count as harmless for the class library while giving no tree.
        const struct { juce::MemoryBlock state; bool safe; bool parses; } cases[] = {
            { wrappedState ("<PARAMS gain=\"0.5\"/>"), true,  true },
            { wrappedState ("<A><?" "?>X"),             false, false },
            { wrappedState ("<A b=\"" + juce::String::repeatedString ("&amp;", 100000) + "\"/>"), false, true },
            { juce::MemoryBlock ("\x01\x02\x03\x04opaque", 10), true, false },   // the plug-in's own format
            { juce::MemoryBlock(),                 true,  false },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (XmlParser::isSafePluginState (c.state.getData(), c.state.getSize()), c.safe) << c.state.toString();
            EXPECT_EQ (XmlParser::parsePluginState (c.state.getData(), c.state.getSize()) != nullptr, c.parses) << c.state.toString();
        }
    }
}
