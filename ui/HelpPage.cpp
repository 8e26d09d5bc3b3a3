/*
 * Lays out and paints one chapter of the built-in user guide and answers the mouse over its links
 * and images. setChapter copies the chapter's blocks and calls layOut, which stacks them down the
 * page as items and sets the component's height. Painting and hit testing read only those items
 * and, through blockIndex, the blocks, so layOut must run after a change of chapter, terms,
 * enlarged images or width. An item's rects and table cells are relative to item.x and item.y,
 * whereas imageBounds is in page coordinates.
 */
#include "ui/HelpWindow.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"

namespace varn
{
    using Look = VarnLookAndFeel;

    namespace
    {
        juce::Font fontOf (float height, bool bold, bool italic = false)
        {
            return juce::Font (height, (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0));
        }
    }

    // An index outside the guide gives an empty page. The terms must be in lower case, because
    // layOutSpans looks for them as they stand in a lower-cased copy of the text.
    void HelpWindow::Page::setChapter (int newChapter, const juce::StringArray& newTerms)
    {
        const auto& chapters = UserGuide::getBuiltIn().getChapters();
        chapter = newChapter;
        terms = newTerms;
        // The set holds block indices, which mean nothing in another chapter.
        enlargedImages.clear();
        blocks = chapter >= 0 && chapter < (int) chapters.size() ? chapters[(size_t) chapter].blocks : std::vector<UserGuide::Block>();
        // Every chapter but the last ends with a link to the one after it. The block goes into the
        // page's own copy, so the guide itself stays as it was.
        if (chapter >= 0 && chapter + 1 < (int) chapters.size())
        {
            const auto& next = chapters[(size_t) chapter + 1];
            UserGuide::Block block;
            block.kind = UserGuide::paragraph;
            block.text = tr ("Next: {0}", next.title);
            // A translation may put the title anywhere, so the span is found by searching. The
            // last match is taken because the words around the title may contain it too: for a
            // chapter called "Next", the text "Next: Next" gives 6, not 0. A title that is not
            // found gives -1, which becomes 0.
            const auto at = std::max (0, block.text.lastIndexOf (next.title));
            block.spans.push_back ({ at, at + next.title.length(), UserGuide::bold, "#" + next.anchor });
            blocks.push_back (std::move (block));
        }
        layOut (getWidth());
    }

    // Runs down the blocks with y as the top of the next one. Each case places its item and then
    // moves y past it, including the gap below.
    void HelpWindow::Page::layOut (int width)
    {
        // Cleared before the width is tested, so that no item is left with a blockIndex into the
        // blocks of an earlier chapter.
        items.clear();
        if (width < 1)
            return;
        // The column has a margin of 28 on both sides and stops growing at 760: a page 600 wide
        // gives 544, one 1000 wide gives 816 - 56 = 760.
        const auto w = (float) (std::min (width, 816) - 56);
        float y = 28;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& block = blocks[i];
            LaidOut item;
            item.blockIndex = (int) i;
            switch (block.kind)
            {
                case UserGuide::heading:
                    // The larger gap above a level 2 heading makes room for the rule that paint
                    // draws 13 above its text. A heading that opens the page needs no gap.
                    if (i > 0)
                        y += block.number == 2 ? 26.0f : 14.0f;
                    layOutText (item, block, w, 14.0f);
                    item.x = 28;
                    item.y = y;
                    y += item.layout.getHeight() + 10;
                    break;
                case UserGuide::paragraph:
                    layOutText (item, block, w, 14.0f);
                    item.x = 28;
                    item.y = y;
                    y += item.layout.getHeight() + 12;
                    break;
                // The text moves in by 22 to leave room for the mark, and its width shrinks by the
                // same 22, so its right edge stays in line with the paragraphs.
                case UserGuide::bullet:
                case UserGuide::numbered:
                    layOutText (item, block, w - 22, 14.0f);
                    item.x = 50;
                    item.y = y;
                    y += item.layout.getHeight() + 7;
                    // Items of one list sit 7 apart. The last one gets 6 more, about the gap that
                    // follows a paragraph.
                    if (i + 1 < blocks.size() && blocks[i + 1].kind != block.kind)
                        y += 6;
                    break;
                // The text has 16 of padding on its left and 12 on its right, which make up the 28
                // taken from the width. Of the 22 below it, 10 belong to the box that paint draws
                // and 12 separate it from the next block.
                case UserGuide::quote:
                    layOutText (item, block, w - 28, 14.0f);
                    item.x = 44;
                    item.y = y + 10;
                    y = item.y + item.layout.getHeight() + 22;
                    break;
                case UserGuide::image:
                {
                    item.image = UserGuide::getImage (block.target);
                    // Size of the placeholder that paint draws when the image can't be loaded.
                    float iw = w, ih = 40;
                    if (item.image.isValid())
                    {
                        // A click switches between the two scales, and the column width caps both.
                        // An image of 1600 x 900 shows at 520 x 292.5; enlarged it would be 800
                        // wide, so in a column of 760 it becomes 760 x 427.5.
                        const auto scale = enlargedImages.count ((int) i) > 0 ? 0.5f : 0.325f;
                        iw = std::min ((float) item.image.getWidth() * scale, w);
                        ih = iw * (float) item.image.getHeight() / (float) item.image.getWidth();
                    }
                    item.imageBounds = { 28, y + 4, iw, ih };
                    float captionHeight = 0;
                    if (block.text.isNotEmpty())
                    {
                        juce::AttributedString caption;
                        caption.setWordWrap (juce::AttributedString::byWord);
                        caption.append (block.text, fontOf (12.5f, false, true), Look::dim);
                        item.layout.createLayout (caption, w);
                        captionHeight = item.layout.getHeight();
                    }
                    // For an image the item's origin and layout belong to the caption, 4 below the
                    // picture. Without a caption the layout stays empty and adds no height.
                    item.x = 28;
                    item.y = y + ih + 8;
                    y = item.y + captionHeight + 14;
                    break;
                }
                case UserGuide::table:
                    layOutTable (item, block, w);
                    item.x = 28;
                    item.y = y + 4;
                    y = y + 4 + item.tableHeight + 16;
                    break;
                default:
                    break;
            }
            items.push_back (std::move (item));
        }
        setSize (width, (int) std::ceil (y) + 56);
        // setSize does nothing when the size is unchanged, as when only the terms differ, so the
        // repaint has to be asked for.
        repaint();
    }

    // Cuts the text wherever a span or highlight starts or ends, gives each part one font and
    // colour, and after the layout maps the runs back to their parts to find their boxes. The
    // boxes are added to rects relative to the layout's origin: kind 0 is a link, 1 is code and 2
    // is a highlighted term.
    void HelpWindow::Page::layOutSpans (juce::TextLayout& layout, std::vector<Rect>& rects, const juce::String& text,
                                        const std::vector<UserGuide::Span>& spans, float width, float size, bool isHeading,
                                        int level, float lineSpacing) const
    {
        // Highlighted ranges: every occurrence of each term.
        std::vector<juce::Range<int>> highlights;
        // Positions found in this copy are used on the text itself, so both must have the same
        // length. Matches of one term don't overlap, but those of different terms may.
        const auto lower = text.toLowerCase();
        for (const auto& term : terms)
            if (term.isNotEmpty())
                for (int at = lower.indexOf (term); at >= 0; at = lower.indexOf (at + term.length(), term))
                    highlights.push_back ({ at, at + term.length() });

        // The set sorts the cuts and drops duplicates. In "Press Ctrl+S now", with code at 6 to 12
        // and the term "ctrl" found at 6 to 10, the cuts are 0, 6, 10, 12 and 16, which give four
        // parts.
        std::set<int> bounds { 0, text.length() };
        for (const auto& s : spans)
            bounds.insert ({ s.start, s.end });
        for (const auto& h : highlights)
            bounds.insert ({ h.getStart(), h.getEnd() });

        struct Part { juce::Range<int> range; juce::String link; bool isCode, isHighlighted; };
        std::vector<Part> parts;
        juce::AttributedString string;
        string.setWordWrap (juce::AttributedString::byWord);
        string.setLineSpacing (lineSpacing);
        for (auto it = bounds.begin(); it != bounds.end(); ++it)
        {
            const auto next = std::next (it);
            if (next == bounds.end())
                break;
            const juce::Range<int> range (*it, *next);
            // A span that reaches outside the text adds cuts there; the pieces beyond either end
            // are dropped here.
            if (range.isEmpty() || range.getStart() < 0 || range.getEnd() > text.length())
                continue;
            int style = 0;
            juce::String link;
            // No span begins or ends inside a part, so testing the part's start is enough. Styles
            // of overlapping spans add up, while the last span with a link decides the link.
            for (const auto& s : spans)
                if (range.getStart() >= s.start && range.getStart() < s.end)
                {
                    style |= s.style;
                    if (s.link.isNotEmpty())
                        link = s.link;
                }
            const bool highlighted = std::any_of (highlights.begin(), highlights.end(),
                                                  [&] (auto h) { return h.contains (range.getStart()); });
            const bool isCode = (style & UserGuide::code) != 0;
            const bool bold = (style & UserGuide::bold) != 0 || isHeading;
            const auto font = fontOf (isCode ? size - 1 : size, bold, (style & UserGuide::italic) != 0);

            auto colour = isHeading && level == 3 ? Look::accent.brighter (0.3f) : bold ? juce::Colours::white : Look::text;
            if (link.isNotEmpty())
                colour = Look::accent.brighter (link.startsWith ("menu:") ? 0.55f : 0.35f);
            // Neighbouring parts differ in alpha by one step, so the layout never merges them into one run.
            colour = colour.withAlpha ((juce::uint8) (255 - parts.size() % 2));

            string.append (text.substring (range.getStart(), range.getEnd()), font, colour);
            // The parts follow one another from 0 without gaps, so their ranges are also positions
            // in the attributed string, the same ones that a run's stringRange counts in.
            parts.push_back ({ range, link, isCode, highlighted });
        }
        layout.createLayout (string, width);

        for (int l = 0; l < layout.getNumLines(); ++l)
        {
            const auto& line = layout.getLine (l);
            for (const auto* run : line.runs)
            {
                const auto x = run->getRunBoundsX();
                // lineOrigin.y is the baseline, so the box starts one ascent above it. A part that
                // wraps has runs on several lines and gets a box on each.
                const juce::Rectangle<float> box (line.lineOrigin.x + x.getStart(), line.lineOrigin.y - line.ascent,
                                                  x.getLength(), line.ascent + line.descent);
                for (const auto& part : parts)
                {
                    if (! part.range.intersects (run->stringRange))
                        continue;
                    if (part.isHighlighted)
                        rects.push_back ({ 2, box, {} });
                    if (part.isCode)
                        rects.push_back ({ 1, box, {} });
                    if (part.link.isNotEmpty())
                        rects.push_back ({ 0, box, part.link });
                }
            }
        }
    }

    // baseSize applies to body text only; headings take their size from their level and have
    // tighter lines.
    void HelpWindow::Page::layOutText (LaidOut& item, const UserGuide::Block& block, float width, float baseSize)
    {
        const bool isHeading = block.kind == UserGuide::heading;
        const auto size = ! isHeading ? baseSize : block.number == 1 ? 26.0f : block.number == 2 ? 19.0f : 15.5f;
        layOutSpans (item.layout, item.rects, block.text, block.spans, width, size, isHeading, block.number, isHeading ? 2.0f : 5.0f);
    }

    // Fills the cells, rects and size of a table relative to its own top-left corner; layOut
    // places it afterwards. Row 0 is the header.
    void HelpWindow::Page::layOutTable (LaidOut& item, const UserGuide::Block& block, float width)
    {
        if (block.rows.empty())
            return;
        size_t n = 0;
        for (const auto& row : block.rows)
            n = std::max (n, (size_t) row.size());
        // Each column as wide as its longest cell; a table too wide for the page scales down.
        // A column scaled below its longest word (a key such as Ctrl+Shift+I does not break)
        // would run into the next one, so it keeps that word's width and the others give it up.
        std::vector<float> columns (n, 40.0f), least (n, 40.0f);
        for (size_t r = 0; r < block.rows.size(); ++r)
            for (int c = 0; c < block.rows[r].size(); ++c)
            {
                const auto font = fontOf (13.5f, r == 0);
                const auto& text = block.rows[r][c];
                // The cell is later laid out in the column's width less 14 of padding, so adding
                // 18 leaves 4 to spare and the longest text stays on one line. The header is
                // measured in bold because it is drawn so.
                columns[(size_t) c] = std::max (columns[(size_t) c], font.getStringWidthFloat (text) + 18);
                for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
                    least[(size_t) c] = std::max (least[(size_t) c], font.getStringWidthFloat (word) + 18);
            }
        float sum = 0;
        for (auto c : columns)
            sum += c;
        // Example: columns of 400, 300 and 100 in a width of 400 scale to 200, 150 and 50. If
        // their longest words need 50, 50 and 90, the deficit is 40 and the slack 150 + 100 = 250.
        // The first two give up 24 and 16, leaving 176, 134 and 90, which again make 400.
        if (sum > width)
        {
            float deficit = 0, slack = 0, leastSum = 0;
            for (size_t c = 0; c < n; ++c)
            {
                least[c] = std::min (least[c], columns[c]);
                leastSum += least[c];
                columns[c] *= width / sum;
                deficit += std::max (0.0f, least[c] - columns[c]);
                slack += std::max (0.0f, columns[c] - least[c]);
            }
            for (size_t c = 0; c < n && deficit > 0; ++c)
            {
                // The scaled columns add up to width, so slack less deficit equals width less
                // leastSum, and this asks whether the longest words overrun the table. Words
                // needing 200 and 300 in a width of 250 get 100 and 150.
                if (slack < deficit)
                    columns[c] = least[c] * width / leastSum;   // not even the words fit: scale those
                else if (columns[c] < least[c])
                    columns[c] = least[c];
                else
                    columns[c] -= (columns[c] - least[c]) * deficit / slack;
            }
        }

        // top is where a row's text begins, 7 below the row's upper edge. Texts 20 and 40 high
        // start at 7 and 41 and make a table 34 + 54 = 88 high.
        float top = 7, height = 0;
        for (size_t r = 0; r < block.rows.size(); ++r)
        {
            const auto& row = block.rows[r];
            float left = 0, rowHeight = 0;
            const auto firstCell = item.cells.size();
            for (size_t c = 0; c < n; ++c)
            {
                Cell cell;
                cell.row = (int) r;
                cell.column = (int) c;
                // A row may have fewer cells than the widest one, and cellSpans fewer entries than
                // the rows; the gaps become empty cells without spans.
                const auto text = (int) c < row.size() ? row[(int) c] : juce::String();
                auto spans = r < block.cellSpans.size() && c < block.cellSpans[r].size() ? block.cellSpans[r][c] : std::vector<UserGuide::Span>();
                if (r == 0 && text.isNotEmpty())
                    spans.push_back ({ 0, text.length(), UserGuide::bold, {} });
                std::vector<Rect> rects;
                // A column squeezed to 14 or less would leave no positive width for the layout.
                layOutSpans (cell.layout, rects, text, spans, std::max (1.0f, columns[c] - 14), 13.5f, false, 0, 5.0f);
                cell.bounds = { left + 7, top, columns[c] - 14, cell.layout.getHeight() };
                for (auto& rect : rects)
                {
                    // Moved from the cell's origin to the table's, so that paintRects and
                    // getLinkAt treat tables like any other item.
                    rect.bounds.translate (cell.bounds.getX(), cell.bounds.getY());
                    item.rects.push_back (rect);
                }
                rowHeight = std::max (rowHeight, cell.layout.getHeight());
                left += columns[c];
                item.cells.push_back (std::move (cell));
            }
            // The row's height is known only after its last cell. With all cells equally high,
            // paint can take the header's bottom from the first cell.
            for (auto k = firstCell; k < item.cells.size(); ++k)
                item.cells[k].bounds.setHeight (rowHeight);
            top += rowHeight + 14;
            height += rowHeight + 14;
        }
        item.tableWidth = 0;
        for (auto c : columns)
            item.tableWidth += c;
        item.tableHeight = height;
    }

    //==============================================================================
    void HelpWindow::Page::paint (juce::Graphics& g)
    {
        g.fillAll (Look::window);
        for (const auto& item : items)
        {
            const auto& block = blocks[(size_t) item.blockIndex];
            switch (block.kind)
            {
                case UserGuide::heading:
                    if (block.number == 2)
                    {
                        g.setColour (Look::outline);
                        g.fillRect (28.0f, item.y - 13, (float) getWidth() - 56, 1.0f);
                    }
                    break;
                case UserGuide::bullet:
                    g.setColour (Look::accent);
                    g.fillEllipse (item.x - 13, item.y + 7, 5, 5);
                    break;
                case UserGuide::numbered:
                    g.setColour (Look::accent);
                    g.setFont (fontOf (14, true));
                    // Right-aligned in a box that ends 6 before the text, so that the full stops
                    // of "9." and "10." line up.
                    g.drawText (juce::String (block.number) + ".", juce::Rectangle<float> (item.x - 26, item.y, 20, 18),
                                juce::Justification::centredRight, false);
                    break;
                case UserGuide::quote:
                {
                    // The box follows the width of the laid-out text, so a short quote gets a
                    // short box.
                    const juce::Rectangle<float> box (28, item.y - 10, (item.x - 28) + item.layout.getWidth() + 12, item.layout.getHeight() + 20);
                    g.setColour (Look::panel);
                    g.fillRoundedRectangle (box, 4);
                    g.setColour (Look::accent);
                    g.fillRect (box.withWidth (3));
                    break;
                }
                case UserGuide::image:
                    if (item.image.isValid())
                    {
                        g.drawImage (item.image, item.imageBounds);
                        g.setColour (Look::outline);
                        g.drawRect (item.imageBounds.expanded (1), 1.0f);
                    }
                    else
                    {
                        g.setColour (Look::panel);
                        g.fillRect (item.imageBounds);
                        g.setColour (Look::dim);
                        g.setFont (fontOf (13, false));
                        g.drawText ("(" + block.target + ")", item.imageBounds, juce::Justification::centred, true);
                    }
                    break;
                case UserGuide::table:
                {
                    if (! item.cells.empty())
                    {
                        g.setColour (Look::panel);
                        g.fillRect (item.x, item.y, item.tableWidth, item.cells.front().bounds.getBottom() + 7);
                    }
                    g.setColour (Look::outline);
                    g.drawRect (juce::Rectangle<float> (item.x, item.y, item.tableWidth, item.tableHeight), 1.0f);
                    // One line above each row but the header, found through the cell in its first
                    // column; 7 undoes the padding above the text.
                    for (const auto& cell : item.cells)
                        if (cell.row > 0 && cell.column == 0)
                            g.fillRect (item.x, item.y + cell.bounds.getY() - 7, item.tableWidth, 1.0f);
                    paintRects (g, item);
                    for (const auto& cell : item.cells)
                        cell.layout.draw (g, cell.bounds.translated (item.x, item.y));
                    // The rects and cells are already drawn. Going on to the shared code below
                    // would lay the translucent highlights over the text a second time.
                    continue;
                }
                default:
                    break;
            }
            // Backgrounds go first so that the text lies on top of them. For an image the layout
            // drawn here is its caption.
            paintRects (g, item);
            item.layout.draw (g, { item.x, item.y, item.layout.getWidth(), item.layout.getHeight() });
        }
    }

    // Link boxes show only while their link is hovered. The test compares the link and not the
    // box, so a link wrapped over two lines is underlined on both.
    void HelpWindow::Page::paintRects (juce::Graphics& g, const LaidOut& item) const
    {
        for (const auto& rect : item.rects)
        {
            const auto r = rect.bounds.translated (item.x, item.y);
            if (rect.kind == 1)
            {
                g.setColour (Look::control);
                g.fillRoundedRectangle (r.expanded (2.5f, 0.5f), 3);
            }
            else if (rect.kind == 2)
            {
                g.setColour (juce::Colour (0x66f2c94c));
                g.fillRoundedRectangle (r.expanded (1.5f, 0.5f), 2.5f);
            }
            else if (rect.link == hoverLink && hoverLink.isNotEmpty())
            {
                g.setColour (Look::accent.brighter (0.4f));
                g.fillRect (r.getX(), r.getBottom() - 1.5f, r.getWidth(), 1.0f);
            }
        }
    }

    // The margin of 2 around each box makes links easier to hit; where two boxes then overlap, the
    // first in layout order wins.
    juce::String HelpWindow::Page::getLinkAt (juce::Point<float> point) const
    {
        for (const auto& item : items)
            for (const auto& rect : item.rects)
                if (rect.kind == 0 && rect.bounds.translated (item.x, item.y).expanded (2).contains (point))
                    return rect.link;
        return {};
    }

    void HelpWindow::Page::mouseMove (const juce::MouseEvent& e)
    {
        for (const auto& item : items)
            if (item.image.isValid() && item.imageBounds.contains (e.position))
            {
                setMouseCursor (juce::MouseCursor::PointingHandCursor);
                return;
            }
        const auto link = getLinkAt (e.position);
        if (link == hoverLink)
            return;
        // paintRects draws the underline from hoverLink, so a change has to be followed by a
        // repaint.
        hoverLink = link;
        setMouseCursor (link.isNotEmpty() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }

    void HelpWindow::Page::mouseExit (const juce::MouseEvent&)
    {
        hoverLink.clear();
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
    }

    void HelpWindow::Page::mouseUp (const juce::MouseEvent& e)
    {
        // Letting go after a drag neither resizes an image nor follows a link.
        if (! e.mouseWasClicked())
            return;
        for (const auto& item : items)
            if (item.image.isValid() && item.imageBounds.contains (e.position))
            {
                // erase returns how many entries it removed: 0 means the image was at its normal
                // scale, so it is enlarged now.
                if (! enlargedImages.erase (item.blockIndex))
                    enlargedImages.insert (item.blockIndex);
                // The blocks below the image move, so the whole page is laid out again. That
                // rebuilds items and leaves both item and the loop invalid, hence the return
                // straight after.
                layOut (getWidth());
                return;
            }
        // link is a string of its own, not a reference into items, so it stays valid even if the
        // handler changes the chapter.
        if (const auto link = getLinkAt (e.position); link.isNotEmpty() && onLink)
            onLink (link);
    }
}
