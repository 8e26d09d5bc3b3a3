/*
 * Turns the Markdown chapters embedded in the program into blocks of plain text with styled and
 * linked runs, and answers look-ups on them. getBuiltIn hands the files in name order to
 * addChapter, which has parse make the blocks and then cuts them into sections of lower-cased
 * text. parse goes line by line and gives finished text to parseInline, whose work inlineOf does.
 * Look-ups return a chapter index and a block index, and search reads the sections, so addChapter
 * has to fill both lists together.
 */
#include "ui/UserGuide.h"

#include "resources/VarnHelp.h"

#include <algorithm>
#include <map>

namespace varn
{
    namespace
    {
        // Jumps past each hit, so "aa" is found twice in "aaaa", not three times. Hits inside
        // longer words count too: "tone" is found in "stones".
        int countWithoutOverlap (const std::string& text, const std::string& word)
        {
            // An empty word would match without moving on, and the loop below would never end.
            if (word.empty())
                return 0;
            int count = 0;
            for (auto at = text.find (word); at != std::string::npos; at = text.find (word, at + word.size()))
                ++count;
            return count;
        }

        bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

        // A snippet is shown in two wrapped lines; a table's row breaks would push the match
        // out of them, so rows run on like the cells do.
        juce::String oneLine (const juce::String& text) { return text.replaceCharacter ('\n', ' '); }

        using CodePoints = std::vector<juce::juce_wchar>;

        /** The text as code points: a String's operator[] walks its UTF-8 from the start. */
        CodePoints codePointsOf (const juce::String& text)
        {
            CodePoints points;
            points.reserve (text.getNumBytesAsUTF8());
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                points.push_back (p.getAndAdvance());
            return points;
        }

        /** The inline marks of t, taken out, in one pass: where each "`", "](" and closing ")" is
            that a mark looks ahead for is found from tables made once, so that a paragraph of any
            length (a run of unmatched marks included) is read a bounded number of times. */
        CodePoints inlineOf (const CodePoints& t, std::vector<UserGuide::Span>& spans)
        {
            const auto n = (int) t.size();
            // From each place: the next "`", the next "](", and the ")" that closes a link target
            // starting there (the first one at the depth of parentheses there; -1 when none).
            std::vector<int> nextTick ((size_t) n + 1, n), nextMiddle ((size_t) n + 1, n), closing ((size_t) n + 1, -1);
            // Depth lies between -n and n, so adding n gives an index from 0 to 2n into
            // lastCloseAtDepth.
            std::vector<int> depth ((size_t) n + 1, 0), lastCloseAtDepth ((size_t) (2 * n + 1), -1);
            for (int k = 0; k < n; ++k)
                depth[(size_t) k + 1] = depth[(size_t) k] + (t[(size_t) k] == '(' ? 1 : 0) - (t[(size_t) k] == ')' ? 1 : 0);
            // Backwards, so the ")" stored for a depth is the nearest one at or after k. In
            // "[a](b(c)d)" the target starts at 4 with depth 1; the ")" at 7 has depth 2 and the
            // one at 9 has depth 1, so closing[4] is 9 and the target is "b(c)d".
            for (int k = n - 1; k >= 0; --k)
            {
                const auto c = t[(size_t) k];
                nextTick[(size_t) k] = c == '`' ? k : nextTick[(size_t) k + 1];
                nextMiddle[(size_t) k] = c == ']' && k + 1 < n && t[(size_t) k + 1] == '(' ? k : nextMiddle[(size_t) k + 1];
                auto& last = lastCloseAtDepth[(size_t) (depth[(size_t) k] + n)];
                if (c == ')')
                    last = k;
                closing[(size_t) k] = last;
            }

            // Each character's style and link (an index into links; 0, the empty one, for none).
            struct Mark { int style, link; };
            CodePoints plain;
            plain.reserve ((size_t) n);
            std::vector<Mark> marks;
            marks.reserve ((size_t) n);
            std::vector<juce::String> links (1);
            int style = 0;

            const auto append = [&] (juce::juce_wchar c, int s, int link)
            {
                plain.push_back (c);
                marks.push_back ({ s, link });
            };

            for (int i = 0; i < n;)
            {
                const auto c = t[(size_t) i];
                // Stars switch a style on or off and aren't kept; "***" is bold, then italic, 1 |
                // 2 = 3. A literal star needs a backslash or backticks.
                if (c == '*')
                {
                    if (i + 1 < n && t[(size_t) i + 1] == '*')
                    {
                        style ^= UserGuide::bold;
                        i += 2;
                    }
                    else
                    {
                        style ^= UserGuide::italic;
                        ++i;
                    }
                    continue;
                }
                if (c == '`')
                {
                    // Code is copied as it stands, stars and backslashes included, and keeps the
                    // style around it: code inside bold is 1 | 4 = 5. A backtick with no partner
                    // is ordinary text.
                    const auto close = nextTick[(size_t) i + 1];
                    if (close < n)
                    {
                        for (int k = i + 1; k < close; ++k)
                            append (t[(size_t) k], style | UserGuide::code, 0);
                        i = close + 1;
                        continue;
                    }
                    append (c, style, 0);
                    ++i;
                    continue;
                }
                if (c == '[')
                {
                    // With no "](" ahead middle is n, and with no closing ")" the table holds -1;
                    // either way the "[" stays as text.
                    const auto middle = nextMiddle[(size_t) i + 1];
                    const auto close = middle + 2 < n ? closing[(size_t) middle + 2] : -1;
                    if (close > 0)
                    {
                        // The link text holds no "](" of its own, so it is read once more, not again and again.
                        std::vector<UserGuide::Span> inner;
                        const auto linkText = inlineOf (CodePoints (t.begin() + i + 1, t.begin() + middle), inner);
                        links.push_back (juce::String (juce::CharPointer_UTF32 (t.data() + middle + 2),
                                                       juce::CharPointer_UTF32 (t.data() + close)).trim());
                        const auto link = (int) links.size() - 1;
                        size_t at = 0;
                        // The inner spans are in order and don't overlap, so one index moving
                        // along with k is enough. Styles add up: in "**[*a*](b)**" the a gets 1 |
                        // 2 = 3.
                        for (int k = 0; k < (int) linkText.size(); ++k)
                        {
                            while (at < inner.size() && inner[at].end <= k)
                                ++at;
                            const auto innerStyle = at < inner.size() && inner[at].start <= k ? inner[at].style : 0;
                            append (linkText[(size_t) k], style | innerStyle, link);
                        }
                        i = close + 1;
                        continue;
                    }
                    append (c, style, 0);
                    ++i;
                    continue;
                }
                if (c == '\\' && i + 1 < n)
                {
                    append (t[(size_t) i + 1], style, 0);
                    i += 2;
                    continue;
                }
                append (c, style, 0);
                ++i;
            }

            // Neighbours of one style and one link target make one run.
            const auto sameLink = [&] (int a, int b) { return a == b || links[(size_t) a] == links[(size_t) b]; };
            for (int k = 0; k < (int) marks.size();)
            {
                const auto& mark = marks[(size_t) k];
                int end = k + 1;
                while (end < (int) marks.size() && marks[(size_t) end].style == mark.style && sameLink (marks[(size_t) end].link, mark.link))
                    ++end;
                // "a **b** [c](d)" becomes "a b c", with bold from 2 to 3 and a link to "d" from 4
                // to 5.
                if (mark.style != 0 || links[(size_t) mark.link].isNotEmpty())
                    spans.push_back ({ k, end, mark.style, links[(size_t) mark.link] });
                k = end;
            }
            return plain;
        }
    }

    //==============================================================================
    const UserGuide& UserGuide::getBuiltIn()
    {
        static const UserGuide guide = []
        {
            // The file name comes first so that the sort below goes by it; the resource name is
            // what getNamedResource needs.
            std::vector<std::pair<juce::String, juce::String>> files;
            for (int i = 0; i < VarnHelp::namedResourceListSize; ++i)
            {
                const juce::String fileName (VarnHelp::originalFilenames[i]);
                if (fileName.endsWithIgnoreCase (".md"))
                    files.emplace_back (fileName, VarnHelp::namedResourceList[i]);
            }
            std::sort (files.begin(), files.end());

            UserGuide built;
            for (const auto& [fileName, resource] : files)
            {
                int size = 0;
                if (const auto* data = VarnHelp::getNamedResource (resource.toRawUTF8(), size); data != nullptr && size > 0)
                    built.addChapter (juce::String::fromUTF8 (data, size));
            }
            return built;
        }();
        return guide;
    }

    // Chapters keep the order of the calls. section.chapter is the index this chapter gets at the
    // very end, so nothing may be added to chapters in between.
    void UserGuide::addChapter (const juce::String& markdown)
    {
        Chapter chapter;
        chapter.blocks = parse (markdown);
        for (const auto& block : chapter.blocks)
            if (block.kind == heading && block.number == 1)
            {
                chapter.title = block.text;
                chapter.anchor = block.anchor;
                break;
            }
        const auto index = (int) chapters.size();
        const auto& blocks = chapter.blocks;
        // A section runs to the next heading of any level: headings at 0 and 3 among five blocks
        // give 0 to 3 and 3 to 5, ends exclusive. Blocks before the first heading belong to no
        // section, so search doesn't see them.
        for (size_t h = 0; h < blocks.size(); ++h)
        {
            if (blocks[h].kind != heading)
                continue;
            Section section;
            section.chapter = index;
            section.heading = h;
            section.headingText = blocks[h].text.toLowerCase().toStdString();
            juce::String body;
            // The line break keeps the last word of one block from running into the first of the
            // next.
            for (section.end = h + 1; section.end < blocks.size() && blocks[section.end].kind != heading; ++section.end)
                body << blocks[section.end].text.toLowerCase() << "\n";
            section.bodyText = body.toStdString();
            sections.push_back (std::move (section));
        }
        // Moved last, as blocks above refers into chapter.
        chapters.push_back (std::move (chapter));
    }

    //==============================================================================
    std::vector<UserGuide::Block> UserGuide::parse (const juce::String& markdown)
    {
        // Headings, table rows and images go into blocks at once, while paragraphs, list items and
        // quotes gather in pending until a flush. Whatever adds a block directly has to flush
        // first, or the blocks would be out of order.
        std::vector<Block> blocks;
        // The lines of the block under way, joined once it ends: a String grows by copying.
        juce::StringArray pending;
        int pendingKind = paragraph, pendingNumber = 0;
        bool inComment = false;
        // A lone ">" leaves one empty line pending, which counts as nothing and makes no block.
        const auto isPending = [&] { return ! pending.isEmpty() && pending[0].isNotEmpty(); };

        const auto flush = [&]
        {
            if (isPending())
            {
                Block block;
                block.kind = pendingKind;
                block.number = pendingNumber;
                block.text = parseInline (pending.joinIntoString (" "), block.spans);
                blocks.push_back (std::move (block));
            }
            pending.clear();
            pendingKind = paragraph;
            pendingNumber = 0;
        };

        const auto start = [&] (int kind, int number, const juce::String& text)
        {
            // This comes first, since flush sets the kind and number back.
            flush();
            pendingKind = kind;
            pendingNumber = number;
            pending.add (text);
        };

        const auto lines = juce::StringArray::fromLines (markdown);
        for (const auto& line : lines)
        {
            // u keeps its indentation and t doesn't: headings, tables, lists and quotes are
            // recognised at the very start of a line, and an indented mark is read as plain text.
            const auto u = line.trimEnd();
            const auto t = u.trimStart();

            // Comment lines are dropped whole, text after the end mark included. They don't flush,
            // so a paragraph runs on across a comment.
            if (inComment)
            {
                if (line.contains ("-->"))
                    inComment = false;
                continue;
            }
            if (t.startsWith ("<!--"))
            {
                inComment = ! line.contains ("-->");
                continue;
            }

            if (t.isEmpty())
            {
                flush();
                continue;
            }

            if (u.startsWithChar ('#'))
            {
                flush();
                int level = 0;
                while (u[level] == '#')
                    ++level;
                auto source = u.substring (level).trim();
                juce::String explicitAnchor;
                // "## Saving files {#save}" gives the text "Saving files" and the anchor "save".
                // An empty "{#}" falls back to makeAnchor.
                if (source.endsWithChar ('}') && source.contains ("{#"))
                {
                    const auto at = source.lastIndexOf ("{#");
                    explicitAnchor = source.substring (at + 2).dropLastCharacters (1).trim();
                    source = source.substring (0, at).trim();
                }
                Block block;
                block.kind = heading;
                block.number = level;
                block.text = parseInline (source, block.spans);
                block.anchor = explicitAnchor.isNotEmpty() ? explicitAnchor : makeAnchor (block.text);
                blocks.push_back (std::move (block));
                continue;
            }

            if (u.startsWithChar ('|'))
            {
                // The outer bars go first, or they would make an empty cell at each end. Cells are
                // split before inline marks are read, so a bar inside backticks also ends a cell.
                auto row = u.trim().substring (1);
                if (row.endsWithChar ('|'))
                    row = row.dropLastCharacters (1);
                juce::StringArray cells;
                cells.addTokens (row, "|", {});
                const auto joined = cells.joinIntoString ({});
                // The rule under a table's header, such as "|---|:-:|", is dropped, and so is any
                // row of nothing but dashes, colons and spaces. A row of empty cells has no dash
                // and stays.
                if (joined.contains ("-") && joined.containsOnly ("-: "))
                    continue;

                // Spans count from the start of their own cell, so cellSpans[r][c] belongs to
                // rows[r][c], and the two lists must grow together.
                juce::StringArray plain;
                std::vector<std::vector<Span>> spans;
                for (const auto& cell : cells)
                {
                    spans.emplace_back();
                    plain.add (parseInline (cell.trim(), spans.back()));
                }
                // Rows join the table added last. Pending text is checked too, as it isn't in
                // blocks yet and has to come before a new table.
                if (blocks.empty() || blocks.back().kind != table || isPending())
                {
                    flush();
                    Block block;
                    block.kind = table;
                    blocks.push_back (std::move (block));
                }
                auto& block = blocks.back();
                if (block.text.isNotEmpty())
                    block.text << "\n";
                block.text << plain.joinIntoString (" ");
                block.rows.push_back (plain);
                block.cellSpans.push_back (std::move (spans));
                continue;
            }

            // The image has to fill the line: "![Mixer](mixer.png)" gives the text "Mixer" and the
            // target "mixer.png". Inline marks in the alt text aren't read.
            if (u.startsWith ("![") && u.contains ("](") && u.endsWithChar (')'))
            {
                flush();
                Block block;
                block.kind = image;
                block.text = u.substring (2).upToFirstOccurrenceOf ("](", false, false);
                block.target = u.fromFirstOccurrenceOf ("](", false, false).dropLastCharacters (1).trim();
                blocks.push_back (std::move (block));
                continue;
            }

            if (u.startsWith ("- ") || u.startsWith ("* "))
            {
                start (bullet, 0, u.substring (2).trim());
                continue;
            }

            {
                int digits = 0;
                while (isDigit (u[digits]))
                    ++digits;
                // "12. Mix" has two digits, so the number is 12 and the text starts at 4. Numbers
                // are kept as written, not counted. "3.5 dB" has no space after the dot and goes
                // on as a paragraph.
                if (digits > 0 && u.substring (digits).startsWith (". "))
                {
                    start (numbered, u.substring (0, digits).getIntValue(), u.substring (digits + 2).trim());
                    continue;
                }
            }

            if (u.startsWithChar ('>'))
            {
                const auto text = u.substring (1).trim();
                if (pendingKind == quote && isPending())
                    pending.add (text);
                else
                    start (quote, 0, text);
                continue;
            }

            // Plain text continues a paragraph at any indentation, but a list item or quote only
            // when indented by two spaces; otherwise it starts a paragraph of its own.
            if (! isPending())
                start (paragraph, 0, t);
            else if (pendingKind == paragraph)
                pending.add (t);
            else if (u.startsWith ("  "))
                pending.add (t);
            else
                start (paragraph, 0, t);
        }
        flush();
        return blocks;
    }

    juce::String UserGuide::parseInline (const juce::String& text, std::vector<Span>& spans)
    {
        // Spans count code points of the returned text, as String's own indexes do, and go behind
        // what spans already holds. An empty vector may have no data to point to, so it is
        // answered apart.
        const auto plain = inlineOf (codePointsOf (text), spans);
        return plain.empty() ? juce::String() : juce::String (juce::CharPointer_UTF32 (plain.data()),
                                                              juce::CharPointer_UTF32 (plain.data() + plain.size()));
    }

    juce::String UserGuide::makeAnchor (const juce::String& text)
    {
        // A run of other characters becomes one dash, written only when a letter or digit follows,
        // so none stands at either end. An apostrophe makes no break: "What's new?" gives
        // "whats-new". Equal headings give equal anchors.
        juce::String anchor;
        bool broken = false;
        for (const auto c : text.toLowerCase())
        {
            if (juce::CharacterFunctions::isLetterOrDigit (c))
            {
                if (broken && anchor.isNotEmpty())
                    anchor << "-";
                anchor += juce::String::charToString (c);
                broken = false;
            }
            else if (c != '\'')
                broken = true;
        }
        return anchor;
    }

    juce::Image UserGuide::getImage (const juce::String& fileName)
    {
        // The name has to match exactly, case included. ImageCache knows the image by its address
        // in memory, so asking again can return the one already decoded.
        for (int i = 0; i < VarnHelp::namedResourceListSize; ++i)
            if (fileName == VarnHelp::originalFilenames[i])
            {
                int size = 0;
                if (const auto* data = VarnHelp::getNamedResource (VarnHelp::namedResourceList[i], size))
                    return juce::ImageCache::getFromMemory (data, size);
            }
        return {};
    }

    //==============================================================================
    UserGuide::Location UserGuide::find (const juce::String& target, int chapter) const
    {
        // Anchors are compared exactly, case included. Trying the given chapter first lets a link
        // reach its own chapter's heading when another has the same anchor; an index out of range,
        // such as -1, skips that step.
        const auto anchor = target.trimCharactersAtStart ("#");
        if (anchor.isEmpty())
            return {};
        const auto findIn = [this, &anchor] (int c) -> Location
        {
            const auto& blocks = chapters[(size_t) c].blocks;
            for (size_t b = 0; b < blocks.size(); ++b)
                if (blocks[b].kind == heading && blocks[b].anchor == anchor)
                    return { c, (int) b };
            return {};
        };
        if (chapter >= 0 && chapter < (int) chapters.size())
            if (const auto found = findIn (chapter); found.chapter >= 0)
                return found;
        for (int c = 0; c < (int) chapters.size(); ++c)
            if (const auto found = findIn (c); found.chapter >= 0)
                return found;
        return {};
    }

    UserGuide::Location UserGuide::findHeading (const juce::String& text) const
    {
        // The first match in guide order wins, even over an exact one later on: "Export" finds
        // "Exporting audio" if that comes first.
        for (size_t c = 0; c < chapters.size(); ++c)
            for (size_t b = 0; b < chapters[c].blocks.size(); ++b)
                if (const auto& block = chapters[c].blocks[b]; block.kind == heading && block.text.startsWithIgnoreCase (text))
                    return { (int) c, (int) b };
        return {};
    }

    std::vector<std::pair<juce::String, UserGuide::Location>> UserGuide::getLinks (const juce::String& prefix) const
    {
        std::vector<std::pair<juce::String, Location>> links;
        // With the prefix "menu:", a link to "menu:Save As..." gives "Save As...". A target linked
        // twice is listed twice.
        const auto take = [&] (const std::vector<Span>& spans, Location at)
        {
            for (const auto& span : spans)
                if (span.link.startsWith (prefix))
                    links.emplace_back (span.link.substring (prefix.length()).trim(), at);
        };
        for (size_t c = 0; c < chapters.size(); ++c)
            for (size_t b = 0; b < chapters[c].blocks.size(); ++b)
            {
                const auto& block = chapters[c].blocks[b];
                const Location at { (int) c, (int) b };
                // Tables keep their links in cellSpans and other blocks in spans, so none is taken
                // twice. A link in a cell gets its table's location.
                take (block.spans, at);
                for (const auto& row : block.cellSpans)
                    for (const auto& cell : row)
                        take (cell, at);
            }
        return links;
    }

    juce::String UserGuide::getLinkName (const juce::String& name)
    {
        const auto comparable = name.trim().trimCharactersAtEnd (".").toLowerCase();
        return comparable == "preferences" ? juce::String ("settings") : comparable;
    }

    //==============================================================================
    std::vector<UserGuide::Result> UserGuide::search (const juce::String& query, size_t maxResults) const
    {
        // Words split at spaces and hyphens: "drag-and-drop" asks for drag, and, drop. With no
        // word left there is no result, which also makes terms[0] below valid.
        const auto cleaned = query.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 -'");
        juce::StringArray terms;
        terms.addTokens (cleaned, " -", {});
        terms.removeEmptyStrings();
        if (terms.isEmpty())
            return {};
        // The phrase keeps the query's punctuation, so "drag-and-drop" earns the phrase bonus only
        // where it is written with hyphens.
        const auto phrase = query.toLowerCase().trim();

        std::vector<std::string> words;
        for (const auto& term : terms)
            words.push_back (term.toStdString());
        const auto phraseText = phrase.toStdString();

        std::vector<Result> results;
        for (const auto& section : sections)
        {
            const auto c = (size_t) section.chapter;
            const auto h = section.heading, end = section.end;
            const auto& blocks = chapters[c].blocks;
            const auto& headingText = section.headingText;
            const auto& body = section.bodyText;

            float sum = 0;
            bool all = true;
            for (const auto& term : words)
            {
                // One hit in the heading and seven in the body give 10 + 5 = 15; the cap limits
                // what repetition can earn. A word found in neither place rules the section out.
                const auto a = countWithoutOverlap (headingText, term), b = countWithoutOverlap (body, term);
                sum += (float) (10 * a + std::min (b, 5));
                all = all && a + b > 0;
            }
            if (! all)
                continue;
            // For a single word the phrase would count the same hit again. The bonus is given
            // once, the heading before the body.
            if (terms.size() >= 2)
            {
                if (headingText.find (phraseText) != std::string::npos)
                    sum += 20;
                else if (body.find (phraseText) != std::string::npos)
                    sum += 5;
            }
            // The text right under a chapter's title ranks below a section with the same hits: 15
            // becomes 7.5.
            if (blocks[h].number == 1)
                sum /= 2;

            juce::String snippet;
            bool found = false;
            for (auto b = h + 1; b < end && ! found; ++b)
            {
                const auto& text = blocks[b].text;
                const auto f = text.toLowerCase().indexOf (terms[0]);
                if (f < 0)
                    continue;
                found = true;
                // Takes at most 140 characters around the first word, from the original text to
                // keep its capitals. A hit at 200 shows 150 to 290; one at 20 is raised to 50 and
                // shows 0 to 140, so the start can't be negative.
                const auto q = std::max (f, 50);
                snippet = oneLine (text.substring (q - 50, q + 90)).trim();
                if (f > 50)
                    snippet = "..." + snippet;
                if (q + 90 < text.length())
                    snippet << "...";
            }
            // The first word stands only in the heading, so the section's opening is shown. With
            // no block under the heading the snippet stays empty.
            if (! found && h + 1 < end)
                snippet = oneLine (blocks[h + 1].text.substring (0, 140));

            results.push_back ({ { (int) c, (int) h }, blocks[h].text, chapters[c].title, snippet, sum });
        }
        // Stable, so equal scores keep the order of the guide. The cut to maxResults has to come
        // after it.
        std::stable_sort (results.begin(), results.end(), [] (const Result& a, const Result& b) { return a.score > b.score; });
        if (results.size() > maxResults)
            results.resize (maxResults);
        return results;
    }
}
