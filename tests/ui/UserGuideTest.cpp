// The user guide's model: parsing, anchors, links and commands, and the search.

#include "ui/UserGuide.h"

#include "app/CommandTable.h"

#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Block = UserGuide::Block;
        using Span = UserGuide::Span;

        // Turns parsed blocks into one letter each, so a whole case compares as a short string.
        // The kind indexes the literal, so the letters must stay in the order of the enumerators:
        // h heading, p paragraph, b bullet, n numbered item, q quote, i picture, t table. A new
        // kind needs its letter here, or the index runs onto the literal's end.
        juce::String kinds (const std::vector<Block>& blocks)
        {
            juce::String s;
            for (const auto& b : blocks)
                s << "hpbnqit"[b.kind];
            return s;
        }
    }

    // An anchor written in braces is taken as it stands and leaves the heading's text; without
    // one, the anchor is made from the plain text, after the bold marks are gone. The second
    // heading shows that no blank is needed after the #.
    TEST (UserGuideParse, HeadingsAndAnchors)
    {
        const auto blocks = UserGuide::parse ("### Sharing {#sharing}\n#Playback & Recording\n## The **Loop** Tuner");
        ASSERT_EQ (blocks.size(), 3u);
        EXPECT_EQ (blocks[0].number, 3);
        EXPECT_EQ (blocks[0].text, "Sharing");
        EXPECT_EQ (blocks[0].anchor, "sharing");
        EXPECT_EQ (blocks[1].number, 1);
        EXPECT_EQ (blocks[1].anchor, "playback-recording");
        EXPECT_EQ (blocks[2].text, "The Loop Tuner");
        // A span holds start, end, style and link, counted in the plain text with the end left
        // out: Loop covers 4 to 8 in The Loop Tuner.
        EXPECT_EQ (blocks[2].spans, std::vector<Span> ({ { 4, 8, UserGuide::bold, {} } }));
        EXPECT_EQ (blocks[2].anchor, "the-loop-tuner");

        struct Case { const char* text; const char* anchor; };
        // A run of blanks and signs becomes one hyphen, and none is left at either end. The ASCII
        // apostrophe vanishes, giving whats-new, while the curly one counts as a sign and gives
        // what-s-new. Signs alone leave an empty anchor.
        const Case cases[] = {
            { "DSP > Loops & Regions", "dsp-loops-regions" }, { "  What's New  ", "whats-new" },
            { "Varn 8 Quick Start", "varn-8-quick-start" }, { "What\xe2\x80\x99s New", "what-s-new" }, { "--", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (UserGuide::makeAnchor (juce::String::fromUTF8 (c.text)), c.anchor) << c.text;
    }

    TEST (UserGuideParse, BlocksLineByLine)
    {
        struct Case { const char* markdown; const char* kinds; };
        // A number with a dot opens an item, one with a bracket is text. A comment over several
        // lines leaves the paragraph around it whole, but the empty quote in the last case ends
        // one without giving a block of its own, hence pp and not p.
        const Case cases[] = {
            { "| A | B |\n|---|:-:|\n| 1 | 2 |", "t" },
            { "| A |\nplain\n| B |", "tpt" },                   // a paragraph splits the table
            { "| A |\n\n| B |", "t" },                          // a blank line doesn't
            { "| A |\n<!-- note -->\n| B |", "t" },             // nor a comment
            { "- one\n  - two\n- three", "bb" },                // an indented marker continues the item
            { "> a\n> b\nplain", "qp" },
            { "12. twelve\n3) three", "np" },
            { "text\n<!--\nhidden\n-->\nmore", "p" },
            { "![Alt](pic.png)\n![broken", "ip" },
            { "- \n>\nx", "pp" },                               // "-" alone is text; an empty quote is nothing
        };
        for (const auto& c : cases)
            EXPECT_EQ (kinds (UserGuide::parse (c.markdown)), c.kinds) << c.markdown;

        // The dashed line is no row, so two remain. The text joins cells with a blank and rows
        // with a newline, but cell spans count from their own cell: x is at 0 there, though at 6
        // in the text.
        const auto table = UserGuide::parse ("| A | **B** |\n|---|---|\n| 1 | [x](#y) |")[0];
        EXPECT_EQ (table.rows.size(), 2u);
        EXPECT_EQ (table.text, "A B\n1 x");
        EXPECT_EQ (table.cellSpans[1][1], std::vector<Span> ({ { 0, 1, 0, "#y" } }));

        // The nested line is joined on with a blank, so its marker stays in the item's text.
        const auto list = UserGuide::parse ("- one\n  - two\n12. twelve\n3) three");
        EXPECT_EQ (list[0].text, "one - two");
        EXPECT_EQ (list[1].number, 12);
        EXPECT_EQ (list[2].text, "3) three");

        const auto quote = UserGuide::parse ("> a\n> b");
        EXPECT_EQ (quote[0].text, "a b");
        const auto picture = UserGuide::parse ("![The Loop Tuner](loop-tuner.png)");
        EXPECT_EQ (picture[0].text, "The Loop Tuner");
        EXPECT_EQ (picture[0].target, "loop-tuner.png");
    }

    TEST (UserGuideParse, InlineMarkup)
    {
        // Spans are positions in the plain text, not in the source. An unclosed bold loses its
        // marks and runs to the end (2 to 6 in "a bold"), while an unclosed bracket or tick stays
        // as written. Brackets in a link's target are matched in pairs, so a_(b) stays whole. Bold
        // around a link gives one span with both, and a star within code is plain text.
        struct Case { const char* source; const char* plain; std::vector<Span> spans; };
        const Case cases[] = {
            { "[Inspector](menu:Inspector)", "Inspector", { { 0, 9, 0, "menu:Inspector" } } },
            { "see [f(x)](https://e.org/a_(b)) now", "see f(x) now", { { 4, 8, 0, "https://e.org/a_(b)" } } },
            { "[open bracket", "[open bracket", {} },
            { "\\*not\\* italic", "*not* italic", {} },
            { "a **bold", "a bold", { { 2, 6, UserGuide::bold, {} } } },
            { "*i* `c*d` x", "i c*d x", { { 0, 1, UserGuide::italic, {} }, { 2, 5, UserGuide::code, {} } } },
            { "**[b](#t)**", "b", { { 0, 1, UserGuide::bold, "#t" } } },
            { "tick ` alone", "tick ` alone", {} },
        };
        for (const auto& c : cases)
        {
            std::vector<Span> spans;
            EXPECT_EQ (UserGuide::parseInline (c.source, spans), c.plain) << c.source;
            EXPECT_EQ (spans, c.spans) << c.source;
        }
    }

    // A paragraph is read in time in proportion to its length: marks that look ahead and find
    // nothing, a text of many lines, or many links.
    TEST (UserGuideParse, ALongParagraphIsReadInALinearTime)
    {
        struct Case { const char* name; juce::String markdown; juce::String plain; size_t links; };
        const auto times = [] (const juce::String& piece, int count) { return juce::String::repeatedString (piece, count); };
        const auto cafe = juce::String::fromUTF8 ("caf\xc3\xa9 ");
        // Each text must stay one paragraph. Looking for a closing mark anew from each of 60000
        // brackets would take about 1.8 billion steps. The accented letter takes more than one
        // byte, and reaching the nth character of such a juce::String means walking from its
        // start. In the last case each newline becomes a blank, and the final one is trimmed.
        const std::vector<Case> cases = {
            { "brackets that open no link", times ("[", 60000) + " end", times ("[", 60000) + " end", 0 },
            { "link texts whose target never closes", times ("[a](", 15000), times ("[a](", 15000), 0 },
            { "a tick that closes nothing", "`" + times (cafe, 12000), ("`" + times (cafe, 12000)).trimEnd(), 0 },
            { "lines of styled words and links", times ("some **bold** and *italic* [a link](#there) `code`\n", 3000).trimEnd(),
              times ("some bold and italic a link code ", 3000).trimEnd(), 3000 },
        };
        for (const auto& c : cases)
        {
            // CPU time of the thread rather than clock time, so that a busy machine doesn't fail
            // the test.
            const auto cpu = test::threadCpuMs();
            const auto blocks = UserGuide::parse (c.markdown);
            const auto took = test::threadCpuMs() - cpu;
            ASSERT_EQ (blocks.size(), 1u) << c.name;
            // Compared with == because EXPECT_EQ would print both huge texts on failure; 80
            // characters are enough.
            EXPECT_TRUE (blocks[0].text == c.plain) << c.name << ": " << blocks[0].text.substring (0, 80);
            EXPECT_EQ ((size_t) std::count_if (blocks[0].spans.begin(), blocks[0].spans.end(), [] (auto& s) { return s.link == "#there"; }),
                       c.links) << c.name;
            EXPECT_LT (took, VARN_SANITIZED_BUILD ? 1000.0 : 150.0) << c.name << ": " << took << " ms";
        }
    }

    TEST (UserGuideParse, FindsAnchorsHeadingsLinksAndCommands)
    {
        UserGuide guide;
        guide.addChapter ("# One\n## Automation\ntext [go](#automation) and [menu](menu:Open)");
        guide.addChapter ("# Two\n## What's New in Varn 8\n## Automation");
        EXPECT_EQ (guide.getChapters()[1].title, "Two");
        // A location is a chapter and a block in it, both from zero. The given chapter decides
        // between equal anchors: the same name leads to chapter 1 or 0. With -1 the first
        // chapter's anchor wins, leading # signs are dropped, and a failed search gives chapter
        // -1.
        EXPECT_EQ (guide.find ("automation", 1), (UserGuide::Location { 1, 2 }));
        EXPECT_EQ (guide.find ("##automation", 0), (UserGuide::Location { 0, 1 }));
        EXPECT_EQ (guide.find ("automation", -1), (UserGuide::Location { 0, 1 }));
        EXPECT_EQ (guide.find ("#", 0).chapter, -1);
        EXPECT_EQ (guide.find ("", 0).chapter, -1);
        EXPECT_EQ (guide.find ("Automation", 0).chapter, -1);      // anchors match exactly
        // Case is ignored here, and a part of the heading is enough.
        EXPECT_EQ (guide.findHeading ("what's new"), (UserGuide::Location { 1, 1 }));

        // The prefix picks the links and is cut from the result, so only Open remains.
        const auto links = guide.getLinks ("menu:");
        ASSERT_EQ (links.size(), 1u);
        EXPECT_EQ (links[0].first, "Open");
        EXPECT_EQ (links[0].second, (UserGuide::Location { 0, 2 }));

        // Links name commands as their English names read, whatever the case and the dots.
        struct Case { const char* name; const char* linkName; };
        // Preferences and Settings become the same name, so a link can use either.
        const Case cases[] = { { "PREFERENCES..", "settings" }, { " preferences ", "settings" }, { "Settings...", "settings" },
                               { "Save As...", "save as" }, { "Open", "open" }, { "", "" } };
        for (const auto& c : cases)
            EXPECT_EQ (UserGuide::getLinkName (c.name), c.linkName) << c.name;
    }

    //==============================================================================
    TEST (UserGuideSearch, ScoresHeadingsOverBodies)
    {
        UserGuide guide;
        const juce::String body = "loop loop loop loop loop loop loop";         // seven, counted as five
        guide.addChapter ("# Loop Loop\n" + body + "\n## Loop and loop\n" + body + "\n## Other\nnothing");
        // A hit in a heading counts ten and one in the body counts one, up to five: 2 * 10 + 5 =
        // 25. The same hits under the chapter's own heading count half, 12.5.
        const auto results = guide.search ("Loop", 50);
        ASSERT_EQ (results.size(), 2u);
        EXPECT_EQ (results[0].score, 25.0f);
        EXPECT_EQ (results[0].heading, "Loop and loop");
        EXPECT_EQ (results[1].score, 12.5f);
        EXPECT_EQ (results[1].chapterTitle, "Loop Loop");
        EXPECT_EQ (guide.search ("Loop", 1).size(), 1u);

        EXPECT_TRUE (guide.search ("  ", 50).empty());
        // Neither the accented letter nor the signs make a search word, and a query without words
        // finds nothing.
        EXPECT_TRUE (guide.search (juce::String::fromUTF8 ("\xc3\xa9!?"), 50).empty());
        EXPECT_TRUE (guide.search ("loop missing", 50).empty());    // every word or nothing
    }

    TEST (UserGuideSearch, PhrasesSnippetsAndOrder)
    {
        UserGuide guide;
        guide.addChapter ("# C\n## Loop tuner\nx\n## Loop-tuner\nx\n## Tuner\nthe loop tuner here");
        const auto results = guide.search ("loop tuner", 50);
        ASSERT_EQ (results.size(), 3u);
        // Ten for each word and twenty for the phrase. Loop-tuner has both words but not the
        // phrase with its blank, so it stays at 20.
        EXPECT_EQ (results[0].score, 40.0f);        // both words and the phrase in the heading
        EXPECT_EQ (results[1].heading, "Loop-tuner");
        EXPECT_EQ (results[1].score, 20.0f);
        EXPECT_EQ (results[2].score, 1.0f + 11.0f + 5.0f);     // one in the body, one in the heading and body, the phrase below
        // The query is still split at the hyphen into its words, so all three sections match.
        const auto hyphen = guide.search ("loop-tuner", 50);
        ASSERT_EQ (hyphen.size(), 3u);
        EXPECT_EQ (hyphen[0].heading, "Loop-tuner");
        EXPECT_EQ (hyphen[1].heading, "Loop tuner");
        EXPECT_EQ (hyphen[1].score, 20.0f);         // the phrase keeps its hyphen: no bonus for a blank

        // With the match 50 characters in, the snippet starts at the body's start; at 51 the front
        // is cut and marked with dots. The long tail of b forces the cut at the end. The word is
        // found right behind the run of a, so a match needn't begin a word.
        const juce::String at50 = juce::String::repeatedString ("a", 50) + "word " + juce::String::repeatedString ("b", 200);
        const juce::String at51 = juce::String::repeatedString ("a", 51) + "word " + juce::String::repeatedString ("b", 200);
        UserGuide snippets;
        snippets.addChapter ("# S\n## One\n" + at50 + "\n## Two\n" + at51 + "\n## Three\nno first term here but " + "other\n## Empty\n## Next");
        const auto one = snippets.search ("word", 50);
        ASSERT_EQ (one.size(), 2u);
        EXPECT_FALSE (one[0].snippet.startsWith ("..."));
        EXPECT_TRUE (one[0].snippet.endsWith ("..."));
        EXPECT_TRUE (one[1].snippet.startsWith ("...a"));
        EXPECT_EQ (one[0].heading, "One");          // equal scores keep guide order
        // Both words are in the chapter, but in different sections, and one section has to hold
        // them all.
        const auto other = snippets.search ("word other", 50);
        EXPECT_TRUE (other.empty());
        const auto start = snippets.search ("here other", 50);
        ASSERT_EQ (start.size(), 1u);
        EXPECT_EQ (start[0].snippet, "no first term here but other");

        // A table's rows run on in one line, so the sidebar's two wrapped lines reach the match.
        UserGuide tables;
        tables.addChapter ("# T\n## Rows\n| Crop | Keeps only the selection. |\n| Trim | Adds a track. |\n"
                           "## Adds here\n| One | two |\n| Three | four |");
        // The later section comes first because its heading holds the word.
        const auto rows = tables.search ("adds", 50);
        ASSERT_EQ (rows.size(), 2u);
        EXPECT_EQ (rows[1].snippet, "Crop Keeps only the selection. Trim Adds a track.");
        EXPECT_EQ (rows[0].snippet, "One two Three four");
    }
}
