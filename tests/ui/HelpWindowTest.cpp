// The help window and its page: layout widths, the Next link, pictures, tables, hover, the
// history, search results and links.

#include "ui/HelpWindow.h"

#include "app/look/VarnLookAndFeel.h"

#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;
        using Location = UserGuide::Location;

        const UserGuide& guide() { return UserGuide::getBuiltIn(); }

        // Gives the index of the first chapter holding a block of this kind, or -1, which callers
        // must rule out before they use it as an index.
        int chapterWith (int kind)
        {
            const auto& chapters = guide().getChapters();
            for (size_t c = 0; c < chapters.size(); ++c)
                for (const auto& b : chapters[c].blocks)
                    if (b.kind == kind)
                        return (int) c;
            return -1;
        }

        // Items carry no kind of their own, so it is looked up through the block each one was laid
        // out from. The pointer leads into the page's own list: fetch it again after anything that
        // lays the page out, as the picture test does after a click.
        const HelpWindow::Page::LaidOut* itemOfKind (const HelpWindow::Page& page, int kind)
        {
            for (const auto& item : page.getItems())
                if (page.getBlocks()[(size_t) item.blockIndex].kind == kind)
                    return &item;
            return nullptr;
        }

        // Builds a plain click or move: the press position equals the current one, with one click
        // and no drag, so a mouseUp handler sees a click and not the end of a drag. The position
        // is in the component's own coordinates.
        juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (source, at, {}, 0, 0, 0, 0, 0, &c, &c, now, at, now, 1, false);
        }

        // Opens a help window at a fixed size for the window tests. Member order matters: the
        // window is destroyed before the look it is drawn with and before menuLinks, which its
        // callback writes to through the captured this. The content pointer is owned by the window
        // and is good only as long as it.
        struct WindowFixture
        {
            WindowFixture()
            {
                prepareDisplay();
                window = std::make_unique<HelpWindow> ([this] (const juce::String& name) { menuLinks.add (name); });
                window->show ({});
                content = &window->getContent();
                // The tests read pixels at fixed places, such as (600, 5) and (100, 740), so the
                // size must not depend on the display.
                content->setSize (980, 760);
            }

            InstalledLook look;
            juce::StringArray menuLinks;
            std::unique_ptr<HelpWindow> window;
            HelpWindow::Content* content = nullptr;
        };
    }

    //==============================================================================
    TEST (HelpPage, LaysTextOutInAColumnOfAtMost760)
    {
        // The index 12 further down stands for the last chapter, so a guide that gains or loses
        // one has to fail here first.
        ASSERT_EQ (guide().getChapters().size(), 13u);
        InstalledLook look;
        HelpWindow::Page page;
        // At 900 wide, the 28 pixel margins leave 844, more than the column's limit, so it is the
        // 760 cap that gets tested here.
        page.setSize (900, 100);
        page.setChapter (0, {});
        float widest = 0;
        for (const auto& item : page.getItems())
            widest = std::max (widest, item.layout.getWidth());
        EXPECT_LE (widest, 760.0f);
        EXPECT_GT (widest, 700.0f);        // long paragraphs wrap at the column
        EXPECT_EQ (page.getItems().front().x, 28.0f);
        // Now the page is the limit: 500 - 2 * 28 = 444.
        page.layOut (500);
        widest = 0;
        for (const auto& item : page.getItems())
            widest = std::max (widest, item.layout.getWidth());
        EXPECT_LE (widest, 444.0f);
        EXPECT_GT (widest, 400.0f);

        // Every chapter but the last ends with a bold link to the next one.
        const auto& last = page.getBlocks().back();
        EXPECT_TRUE (last.text.startsWith ("Next: "));
        // An assertion, not an expectation, because the lines below index the first span.
        ASSERT_EQ (last.spans.size(), 1u);
        EXPECT_EQ (last.spans[0].link, "#" + guide().getChapters()[1].anchor);
        EXPECT_EQ (last.spans[0].style, UserGuide::bold);
        page.setChapter (12, {});
        EXPECT_FALSE (page.getBlocks().back().text.startsWith ("Next: "));
    }

    TEST (HelpPage, PicturesEnlargeOnAClickAndTablesFitTheColumn)
    {
        InstalledLook look;
        prepareDisplay();
        HelpWindow::Page page;
        page.setSize (900, 100);
        const auto withImage = chapterWith (UserGuide::image);
        ASSERT_GE (withImage, 0);
        page.setChapter (withImage, {});
        const auto* item = itemOfKind (page, UserGuide::image);
        ASSERT_NE (item, nullptr);
        ASSERT_TRUE (item->image.isValid());
        const auto natural = (float) item->image.getWidth();
        // A picture starts at 0.325 of its pixel width and a click takes it to 0.5, both capped by
        // the column. One 1000 pixels wide goes from 325 to 500; one 2000 wide goes from 650 to
        // 760, since half of it would be 1000.
        EXPECT_NEAR (item->imageBounds.getWidth(), std::min (natural * 0.325f, 760.0f), 0.01);
        const auto centre = item->imageBounds.getCentre();
        page.mouseUp (mouseAt (page, centre));
        // The click lays the page out again, so the item is looked up afresh before its new bounds
        // are read.
        item = itemOfKind (page, UserGuide::image);
        EXPECT_NEAR (item->imageBounds.getWidth(), std::min (natural * 0.5f, 760.0f), 0.01);
        // A second click, aimed at the enlarged picture's own centre, returns it to the first
        // size.
        page.mouseUp (mouseAt (page, item->imageBounds.getCentre()));
        EXPECT_NEAR (itemOfKind (page, UserGuide::image)->imageBounds.getWidth(), std::min (natural * 0.325f, 760.0f), 0.01);

        // The Menu Reference's tables are wide: they scale to the column at a narrow page.
        page.setSize (400, 100);
        page.setChapter (chapterWith (UserGuide::table), {});
        const auto* table = itemOfKind (page, UserGuide::table);
        ASSERT_NE (table, nullptr);
        // The margins take 56 of the 400, leaving 344; the hundredth allows for float rounding.
        EXPECT_LE (table->tableWidth, 400.0f - 56 + 0.01f);

        // At the full column no word of a cell runs past its cell: a long key such as
        // Ctrl+Shift+I keeps its column wide enough and the descriptions wrap instead.
        page.setSize (900, 100);
        int cells = 0;
        for (int c = 0; c < (int) guide().getChapters().size(); ++c)
        {
            page.setChapter (c, {});
            for (const auto& laidOut : page.getItems())
                for (const auto& cell : laidOut.cells)
                {
                    ++cells;
                    // Each wrapped line is measured on its own, because a word too long for its
                    // cell shows up as a line ending beyond the cell's width. Half a pixel is
                    // allowed for rounding.
                    for (int l = 0; l < cell.layout.getNumLines(); ++l)
                        EXPECT_LE (cell.layout.getLine (l).getLineBoundsX().getEnd(), cell.bounds.getWidth() + 0.5f)
                            << "chapter " << c << " row " << cell.row << " column " << cell.column;
                }
        }
        // Without this floor the loops would pass even if no table had been laid out.
        EXPECT_GT (cells, 500);
    }

    TEST (HelpPage, HoverUnderlinesEveryLinkToTheSameTarget)
    {
        InstalledLook look;
        prepareDisplay();
        HelpWindow::Page page;
        page.setSize (900, 100);
        // A chapter with two links to one target.
        for (int c = 0; c < (int) guide().getChapters().size(); ++c)
        {
            page.setChapter (c, {});
            // Counts link rectangles, which are those of kind 0, by target. The first target that
            // has two or more is the one tested, and the test returns after it.
            std::map<juce::String, int> counts;
            for (const auto& item : page.getItems())
                for (const auto& rect : item.rects)
                    if (rect.kind == 0)
                        ++counts[rect.link];
            for (const auto& [link, count] : counts)
                if (count >= 2)
                {
                    // Every link's rectangles on the page, in page coordinates.
                    std::vector<std::pair<juce::String, juce::Rectangle<float>>> all;
                    float bottom = 0.0f;
                    for (const auto& item : page.getItems())
                        for (const auto& rect : item.rects)
                            if (rect.kind == 0)
                            {
                                // Rectangles are stored relative to their item, so the item's
                                // position is added to compare them with mouse and snapshot
                                // positions.
                                all.push_back ({ rect.link, rect.bounds.translated (item.x, item.y) });
                                bottom = std::max (bottom, all.back().second.getBottom());
                            }
                    // The page grows down to the lowest link, because the snapshots cover only its
                    // local bounds. The width stays at 900, the width these rectangles were laid
                    // out for.
                    page.setSize (900, (int) bottom + 10);
                    // Taken before the mouse moves, so that the hover is the only difference
                    // between the two pictures.
                    const auto before = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
                    const auto first = std::find_if (all.begin(), all.end(), [&] (const auto& r) { return r.first == link; });
                    page.mouseMove (mouseAt (page, first->second.getCentre()));
                    EXPECT_EQ (page.getHoverLink(), link);
                    const auto after = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);

                    // The underline row changes under each piece of that link, and under no other.
                    const auto underlineChanged = [&] (juce::Rectangle<float> r)
                    {
                        // Samples one pixel row just above the bottom edge: a bottom of 40 gives
                        // row 38. The scan below also stays a pixel inside each end, to keep clear
                        // of whatever adjoins the link.
                        const auto y = (int) std::floor (r.getBottom() - 1.5f);
                        for (auto x = (int) r.getX() + 1; x < (int) r.getRight() - 1; ++x)
                            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                                return true;
                        return false;
                    };
                    int underlined = 0;
                    for (const auto& [target, r] : all)
                    {
                        // The equality checks both ways: pieces of the hovered target must change,
                        // and those of other targets must not.
                        EXPECT_EQ (underlineChanged (r), target == link) << target << " at " << r.toString();
                        underlined += target == link;
                    }
                    EXPECT_GE (underlined, 2);
                    return;
                }
        }
        // Reached only when no chapter had a suitable target, so the test cannot pass without
        // having compared anything.
        ADD_FAILURE() << "no chapter links twice to one target";
    }

    TEST (HelpPage, HighlightsCoverTheTermsAndNothingBetween)
    {
        InstalledLook look;
        prepareDisplay();
        HelpWindow::Page page;
        page.setSize (900, 100);
        // The chapter is found by its heading and not by number, so reordering the guide does not
        // break the test; a negative chapter means the heading is gone.
        const auto loops = guide().findHeading ("Loops").chapter;
        ASSERT_GE (loops, 0);
        page.setChapter (loops, { "loop" });
        page.layOut (900);
        // As wide as the word in the largest heading's type at most, never a run of words.
        const auto wordWidth = juce::Font (30.0f, juce::Font::bold).getStringWidthFloat ("Loop");
        int found = 0;
        for (const auto& item : page.getItems())
        {
            for (const auto& rect : item.rects)
                if (rect.kind == 2)
                {
                    ++found;
                    EXPECT_LT (rect.bounds.getWidth(), wordWidth * 1.5f) << "a highlight " << rect.bounds.getWidth() << " wide";
                }
        }
        // Ensures the width check above had highlights to look at.
        EXPECT_GE (found, 10);
    }

    //==============================================================================
    TEST (HelpWindow, OpensOnTheFirstChapterAndGoesBackExactly)
    {
        WindowFixture f;
        auto& content = *f.content;
        EXPECT_EQ (content.getCurrent(), (Location { 0, 0 }));
        EXPECT_FALSE (content.sidebar.backButton.isEnabled());
        EXPECT_EQ (content.sidebar.list.getSelectedRow(), 0);
        savePicture (f.window->getContent().createComponentSnapshot (content.getLocalBounds()), "help-quick-start.png");
        // One pixel from the right part of the window and one from the left, since the two have
        // grounds of different colours.
        EXPECT_TRUE (closeTo (content.createComponentSnapshot ({ 600, 5, 1, 1 }).getPixelAt (0, 0), juce::Colour (0xff1d1e21)));
        EXPECT_TRUE (closeTo (content.createComponentSnapshot ({ 100, 740, 1, 1 }).getPixelAt (0, 0), juce::Colour (0xff141517)));

        // Ctrl+F reaches the search field from the window itself, nothing inside focused.
        EXPECT_TRUE (f.window->keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_TRUE (content.sidebar.searchField.hasKeyboardFocus (false));

        // An odd scroll offset, so that going back has to restore the exact position and not
        // merely the chapter's top.
        content.viewport.setViewPosition (0, 137);
        const auto target = guide().getChapters()[3].anchor;
        content.follow ("#" + target);
        EXPECT_EQ (content.getCurrent().chapter, 3);
        EXPECT_TRUE (content.sidebar.backButton.isEnabled());
        content.goBack();
        EXPECT_EQ (content.getCurrent(), (Location { 0, 0 }));
        EXPECT_EQ (content.viewport.getViewPositionY(), 137);
        EXPECT_FALSE (content.sidebar.backButton.isEnabled());

        // A menu link hands its menu name over, for the program to show where it is.
        content.follow ("menu:Open...");
        // The name is passed on unchecked: one that matches no menu item still reaches the
        // callback, so the receiver has to cope with it.
        content.follow ("menu:No Such Thing");
        EXPECT_EQ (f.menuLinks, juce::StringArray ({ "Open...", "No Such Thing" }));
        // A heading's title opens the window at that heading, whereas the empty string in the
        // fixture left it on the first chapter.
        f.window->show ("What's New");
        EXPECT_EQ (content.getCurrent(), guide().findHeading ("What's New"));
    }

    TEST (HelpWindow, SnippetsWrapAtSpacesIntoTwoLines)
    {
        const juce::Font font (12.0f);
        const juce::String text ("Change Gain, Normalize (to a peak), Normalize (RMS) and Loudness Normalize (to LUFS).");
        const auto full = font.getStringWidthFloat (text);
        // Widths around half the text, where a fitted two-line layout breaks inside a word.
        for (float width = full * 0.45f; width < full * 0.6f; width += 3.0f)
        {
            const auto lines = HelpWindow::Sidebar::wrapSnippet (font, text, width, 2);
            ASSERT_EQ (lines.size(), 2) << width;
            // Only the first line is held to the width. The last takes all that remains: at 45% of
            // the full width it has to hold more than half of the text, so it is wider than the
            // limit.
            EXPECT_LE (font.getStringWidthFloat (lines[0]), width) << width;
            // Joining with single spaces gives back the whole text, so nothing was dropped and no
            // word was split.
            EXPECT_EQ (lines.joinIntoString (" "), text) << width;   // whole words on each line
        }

        EXPECT_EQ (HelpWindow::Sidebar::wrapSnippet (font, "Short one.", 200.0f, 2), juce::StringArray ("Short one."));
        // Empty text gives no lines at all, not one empty line.
        EXPECT_TRUE (HelpWindow::Sidebar::wrapSnippet (font, {}, 200.0f, 2).isEmpty());
        // One pixel more than "one two" needs, so the first line has room for those two words and
        // no third.
        const auto lines = HelpWindow::Sidebar::wrapSnippet (font, "one two\nthree four five six seven eight",
                                                              font.getStringWidthFloat ("one two") + 1.0f, 2);
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines[0], "one two");   // a line break counts as a space; the rest goes on the last line
        EXPECT_EQ (lines[1], "three four five six seven eight");
    }

    TEST (HelpWindow, SearchResultsScrollToTheirHeadingOrFirstHighlight)
    {
        WindowFixture f;
        auto& content = *f.content;
        auto& sidebar = content.sidebar;
        // With false the field sends no change message, so the test calls update itself to run the
        // search at a known moment.
        sidebar.searchField.setText ("loop tuner", false);
        sidebar.update();
        ASSERT_FALSE (sidebar.getRows().empty());
        EXPECT_EQ (sidebar.list.getRowHeight(), 62);
        savePicture (content.createComponentSnapshot (content.getLocalBounds()), "help-search.png");
        sidebar.choose (0);
        const auto location = sidebar.getRows()[0].location;
        EXPECT_EQ (content.getCurrent(), location);

        // Here -1 stands for no highlight found yet. The loop keeps the first one it meets and
        // adds the item's position, as highlight bounds are relative to their item.
        float headingY = 0, firstHighlight = -1;
        for (const auto& item : content.page.getItems())
        {
            if (item.blockIndex == location.block)
                headingY = item.y;
            for (const auto& rect : item.rects)
                if (rect.kind == 2 && firstHighlight < 0)
                    firstHighlight = item.y + rect.bounds.getY();
        }
        ASSERT_GE (firstHighlight, 0.0f);
        // The view would put the heading 28 pixels from the top or the first highlight 84 from it,
        // whichever scrolls further. With the heading at 1000 and the highlight at 1300 that is
        // max (972, 1216) = 1216; with the highlight at 1020 it is max (972, 936) = 972. The inner
        // max keeps either from going negative, and the comparison below caps the result at the
        // page's end.
        const auto expected = std::max (std::max ((int) headingY, 28) - 28, std::max ((int) firstHighlight, 84) - 84);
        EXPECT_EQ (content.viewport.getViewPositionY(),
                   std::min (expected, content.page.getHeight() - content.viewport.getViewHeight()));
        savePicture (content.createComponentSnapshot (content.getLocalBounds()), "help-highlights.png");
        const auto highlight = content.createComponentSnapshot (content.getLocalBounds());
        bool yellow = false;
        for (int y = 0; y < highlight.getHeight() && ! yellow; ++y)
            for (int x = 260; x < highlight.getWidth(); ++x)
                if (const auto p = highlight.getPixelAt (x, y); p.getRed() > 100 && p.getGreen() > 90 && p.getBlue() < 90)
                    yellow = true;
        EXPECT_TRUE (yellow);

        sidebar.searchField.setText ("zzzqqq", false);
        sidebar.update();
        EXPECT_TRUE (sidebar.getRows().empty());
        // With no results the list still reports one row, so a row number from the list need not
        // be a valid index into getRows.
        EXPECT_EQ (sidebar.getNumRows(), 1);
        sidebar.searchField.setText ({}, false);
        sidebar.update();
        EXPECT_FALSE (sidebar.getRows().front().title.isEmpty());
    }

    TEST (HelpWindow, AWebLinkGoesToTheBrowserAsOneArgument)
    {
        TempFolder folder;
        const auto log = folder.file ("args.txt");
        const auto opener = folder.file ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + log.getFullPathName() + "'\n", false, false, "\n");
        opener.setExecutePermission (true);
        // The folder goes in front of the existing path, so this opener is found before an
        // installed one, and it has to be in place before the link is followed.
        ScopedEnvironment path ("PATH", (folder.get().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8());

        WindowFixture f;
        auto& content = *f.content;
        const auto before = content.getCurrent();
        // The space and the semicolon are the point: a shell given this unquoted would split it or
        // end the command there, and the logged count would not be 1.
        content.follow ("https://example.org/a b;c");
        // The opener runs as a separate process, and its redirection creates the log before
        // anything is written, so the wait is for content and not just for the file.
        runMessagesUntil ([&] { return log.existsAsFile() && log.loadFileAsString().isNotEmpty(); }, 5000);
        EXPECT_EQ (log.loadFileAsString(), "1\nhttps://example.org/a b;c\n");
        EXPECT_EQ (content.getCurrent(), before);
        EXPECT_EQ (content.getHistorySize(), 0u);
    }

    TEST (HelpWindow, Pictures)
    {
        WindowFixture f;
        auto& content = *f.content;
        for (const auto& [kind, name] : { std::pair { (int) UserGuide::table, "help-table.png" },
                                          std::pair { (int) UserGuide::quote, "help-quote.png" },
                                          std::pair { (int) UserGuide::image, "help-picture.png" } })
        {
            const auto c = chapterWith (kind);
            ASSERT_GE (c, 0) << name;
            content.goTo ({ c, 0 }, {}, true);
            const auto* item = itemOfKind (content.page, kind);
            ASSERT_NE (item, nullptr);
            // Scrolls the item to about 120 pixels below the top of the view, or leaves the view
            // at the top when the item is higher than that.
            content.viewport.setViewPosition (0, std::max (0, (int) item->y - 120));
            const auto shot = content.createComponentSnapshot (content.getLocalBounds());
            savePicture (shot, name);

            // The item is drawn where it was laid out: its area holds more than the page's ground.
            const auto laidOut = kind == (int) UserGuide::table ? juce::Rectangle<float> (item->x, item->y, item->tableWidth, item->tableHeight)
                               : kind == (int) UserGuide::image ? item->imageBounds.reduced (3.0f)
                                                                : juce::Rectangle<float> (item->x, item->y, item->layout.getWidth(), item->layout.getHeight());
            // Converting through the page takes the scroll position into account, and the
            // intersection drops whatever part of a tall item lies outside the snapshot.
            const auto area = content.getLocalArea (&content.page, laidOut).toNearestInt().getIntersection (shot.getBounds());
            ASSERT_GT (area.getHeight(), 8) << name;
            // The area's first pixel serves as the background. Had nothing been drawn, every other
            // pixel would match it and the count would stay at zero.
            const auto ground = shot.getPixelAt (area.getX(), area.getY());
            int inked = 0;
            // Every second column is enough, so the 200 demanded stands for roughly 400 drawn
            // pixels. The tolerance of 12 passes over faint differences in shade.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); x += 2)
                    inked += ! closeTo (shot.getPixelAt (x, y), ground, 12);
            EXPECT_GT (inked, 200) << name;
        }
    }
}
