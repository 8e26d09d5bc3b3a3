/*
 * Builds the guide window: a sidebar with search and contents on the left, a scrolling page on the
 * right. A choice in the sidebar, a guide link on the page and a target given to show() all end in
 * Content::goTo(), which records the place being left, loads the chapter, scrolls and tells the
 * sidebar what is current. Back takes the same path without recording. The sidebar reports choices
 * through onChoose and onBack, which Content sets in its constructor.
 */
#include "ui/HelpWindow.h"

#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"
#include "platform/FileManager.h"

namespace varn
{
    using Look = VarnLookAndFeel;

    //==============================================================================
    HelpWindow::HelpWindow (std::function<void (const juce::String&)> onMenuLink)
        : juce::DocumentWindow (tr ("Varn 8 User Guide"), Look::window, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new Content (std::move (onMenuLink)), false);
        setResizable (true, false);
        setResizeLimits (640, 360, 2400, 2400);
        centreWithSize (980, 760);
        getContent().goTo ({ 0, 0 }, {}, false);
    }

    HelpWindow::~HelpWindow() = default;

    HelpWindow::Content& HelpWindow::getContent() const
    {
        return *dynamic_cast<Content*> (getContentComponent());
    }

    void HelpWindow::show (const juce::String& target)
    {
        setVisible (true);
        toFront (true);
        // Once more after the menu that asked has closed, which gives its window the focus back.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HelpWindow> (this)]
        {
            if (safe != nullptr && safe->isVisible())
            {
                safe->toFront (true);
                // True counts focus in a child as well, so a caret already in the search field is
                // left there.
                if (! safe->getContent().hasKeyboardFocus (true))
                    safe->getContent().grabKeyboardFocus();
            }
        });
        // The keys (Ctrl+F, Ctrl+[) work at once, without a click into the window first.
        if (! getContent().hasKeyboardFocus (true))
            getContent().grabKeyboardFocus();
        if (target.isEmpty())
            return;
        const auto& guide = UserGuide::getBuiltIn();
        // A call from outside has no current chapter, so -1 is passed where follow() passes its
        // own. A negative chapter in the result means no match; if the heading lookup fails too,
        // the page stays as it is.
        auto location = guide.find (target, -1);
        if (location.chapter < 0)
            location = guide.findHeading (target);
        if (location.chapter >= 0)
            getContent().goTo (location, {}, true);
    }

    bool HelpWindow::keyPressed (const juce::KeyPress& key)
    {
        // A key that has already come up through Content is offered to it again, which does no
        // harm because a refusal there changes nothing.
        return getContent().keyPressed (key) || (onOtherKey && onOtherKey (key)) || juce::DocumentWindow::keyPressed (key);
    }

    void HelpWindow::closeButtonPressed()
    {
        setVisible (false);
    }

    //==============================================================================
    HelpWindow::Content::Content (std::function<void (const juce::String&)> onMenu) : onMenuLink (std::move (onMenu))
    {
        viewport.setViewedComponent (&page, false);
        viewport.setScrollBarsShown (true, false);
        addAndMakeVisible (viewport);
        addAndMakeVisible (sidebar);
        page.onLink = [this] (const juce::String& link) { follow (link); };
        sidebar.onChoose = [this] (UserGuide::Location location, juce::StringArray terms) { goTo (location, terms, true); };
        sidebar.onBack = [this] { goBack(); };
        setWantsKeyboardFocus (true);
    }

    void HelpWindow::Content::goTo (UserGuide::Location location, const juce::StringArray& terms, bool addToHistory)
    {
        if (location.chapter < 0 || location.chapter >= (int) UserGuide::getBuiltIn().getChapters().size())
            return;
        // The place being left is saved with its exact scroll position. This has to come before
        // current and the page are replaced, or Back would return to the new place.
        if (addToHistory && current.chapter >= 0)
            history.emplace_back (current, viewport.getViewPositionY());
        current = location;
        page.setChapter (location.chapter, terms);

        int target = 0;
        // Block 0 means the top of the chapter. Another block is shown 28 pixels below the top
        // edge: a block at y 100 scrolls to 72, one at y 10 to 0. An unmatched block index also
        // leaves the page at the top.
        if (location.block != 0)
            for (const auto& item : page.getItems())
                if (item.blockIndex == location.block)
                {
                    target = std::max ((int) item.y, 28) - 28;
                    break;
                }
        // After a search the page moves on to the chapter's first highlight, with 84 pixels kept
        // above it, but never to a point above the chosen block. With target at 272, a highlight
        // at 340 gives 256 and changes nothing; one at 900 gives 816.
        if (! terms.isEmpty())
        {
            bool found = false;
            for (const auto& item : page.getItems())
            {
                for (const auto& rect : item.rects)
                    if (rect.kind == 2)
                    {
                        target = std::max (target, std::max ((int) (rect.bounds.getY() + item.y), 84) - 84);
                        found = true;
                        break;
                    }
                if (found)
                    break;
            }
        }
        viewport.setViewPosition (0, target);
        sidebar.setCurrent (location);
        sidebar.backButton.setEnabled (! history.empty());
    }

    void HelpWindow::Content::follow (const juce::String& link)
    {
        // "menu:export" hands on "export", the text after the five characters. The link ends here
        // even with no handler set, so it is never looked up in the guide.
        if (link.startsWith ("menu:"))
        {
            if (onMenuLink)
                onMenuLink (link.substring (5));
            return;
        }
        // Only these two schemes reach the browser; a link still left after this is taken as a
        // place in the guide, and one that is not found leaves the page alone.
        if (link.startsWithIgnoreCase ("http://") || link.startsWithIgnoreCase ("https://"))
        {
            openInBrowser (link);
            return;
        }
        const auto location = UserGuide::getBuiltIn().find (link, current.chapter);
        if (location.chapter >= 0)
            goTo (location, {}, true);
    }

    void HelpWindow::Content::goBack()
    {
        if (history.empty())
            return;
        const auto [location, position] = history.back();
        history.pop_back();
        // Passing false keeps Back from recording the page it leaves. goTo() scrolls to the block,
        // so the saved position has to be set after it.
        goTo (location, {}, false);
        viewport.setViewPosition (0, position);
    }

    bool HelpWindow::Content::keyPressed (const juce::KeyPress& key)
    {
        const auto command = juce::ModifierKeys::commandModifier;
        if (key == juce::KeyPress ('f', command, 0) || key == juce::KeyPress ('F', command, 0))
        {
            sidebar.searchField.grabKeyboardFocus();
            sidebar.searchField.selectAll();
            return true;
        }
        if (key == juce::KeyPress ('[', command, 0) || key == juce::KeyPress (juce::KeyPress::leftKey, command, 0))
        {
            goBack();
            return true;
        }
        return false;
    }

    void HelpWindow::Content::resized()
    {
        auto area = getLocalBounds();
        sidebar.setBounds (area.removeFromLeft (std::min (getWidth(), 250)));
        viewport.setBounds (area);
        // The viewport needs its new bounds first, as the page's width comes from them. The scroll
        // position is kept in pixels, so other text may be at the top once lines wrap differently.
        const auto position = viewport.getViewPositionY();
        page.setSize (viewport.getMaximumVisibleWidth(), page.getHeight());
        page.layOut (viewport.getMaximumVisibleWidth());
        viewport.setViewPosition (0, position);
    }

    //==============================================================================
    HelpWindow::Sidebar::Sidebar()
    {
        searchField.setTextToShowWhenEmpty (tr ("Search the guide"), Look::dim);
        searchField.onTextChange = [this] { update(); };
        searchField.onEscapeKey = [this]
        {
            // clear() does not report through onTextChange, so the rows are rebuilt by hand.
            searchField.clear();
            update();
        };
        searchField.onReturnKey = [this]
        {
            if (! rows.empty())
                choose (0);
        };
        addAndMakeVisible (searchField);

        backButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")));
        backButton.setTooltip (tr ("Back"));
        backButton.setEnabled (false);
        backButton.onClick = [this] { if (onBack) onBack(); };
        addAndMakeVisible (backButton);

        list.setModel (this);
        list.setColour (juce::ListBox::backgroundColourId, Look::field);
        list.setRowHeight (24);
        addAndMakeVisible (list);
        update();
    }

    HelpWindow::Sidebar::~Sidebar()
    {
        // Members are destroyed in reverse order, so rows go before the list; detaching the model
        // keeps the list from asking for them.
        list.setModel (nullptr);
    }

    void HelpWindow::Sidebar::update()
    {
        rows.clear();
        const auto query = searchField.getText().trim();
        const auto& guide = UserGuide::getBuiltIn();
        // A query asks for up to 50 results, an empty field lists the contents. A chapter row
        // points at block 0, a level 2 heading at its own block: block 5 of the second chapter
        // becomes { 1, 5 }.
        if (query.isNotEmpty())
        {
            for (const auto& result : guide.search (query, 50))
                rows.push_back ({ result.heading, result.chapterTitle, result.snippet, result.location, false });
            // 62 pixels hold the title, the chapter name and two snippet lines, which end at 60;
            // the lone "Nothing found" row stays at 24.
            list.setRowHeight (rows.empty() ? 24 : 62);
        }
        else
        {
            const auto& chapters = guide.getChapters();
            for (size_t c = 0; c < chapters.size(); ++c)
            {
                rows.push_back ({ chapters[c].title, {}, {}, { (int) c, 0 }, true });
                for (size_t b = 0; b < chapters[c].blocks.size(); ++b)
                    if (const auto& block = chapters[c].blocks[b]; block.kind == UserGuide::heading && block.number == 2)
                        rows.push_back ({ block.text, {}, {}, { (int) c, (int) b }, false });
            }
            list.setRowHeight (24);
        }
        list.updateContent();
        list.deselectAllRows();
        list.repaint();
        if (query.isEmpty())
            setCurrent (current);
    }

    void HelpWindow::Sidebar::setCurrent (UserGuide::Location location)
    {
        // Stored even while results are showing, so update() can mark it when the contents return.
        current = location;
        if (searchField.getText().trim().isEmpty())
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r].location == location)
                {
                    // Selects without scrolling the list. Selection alone does not call choose(),
                    // so goTo() can call this without starting another goTo().
                    list.selectRow ((int) r, true, true);
                    break;
                }
        list.repaint();
    }

    void HelpWindow::Sidebar::choose (int row)
    {
        // With no rows getNumRows() still answers 1, so a click on the "Nothing found" row arrives
        // here as row 0 and is dropped.
        if (row < 0 || row >= (int) rows.size() || ! onChoose)
            return;
        juce::StringArray terms;
        const auto query = searchField.getText().trim();
        if (query.isNotEmpty())
        {
            // Text in double quotes stays together: fade "cross over" gives two terms, not three.
            terms.addTokens (query.toLowerCase(), " ", "\"");
            terms.removeEmptyStrings();
        }
        onChoose (rows[(size_t) row].location, terms);
    }

    juce::StringArray HelpWindow::Sidebar::wrapSnippet (const juce::Font& font, const juce::String& text, float width, int maxLines)
    {
        juce::StringArray words;
        words.addTokens (text.replaceCharacters ("\r\n\t", "   "), " ", {});
        words.removeEmptyStrings();

        juce::StringArray lines;
        juce::String line;
        for (int i = 0; i < words.size(); ++i)
        {
            // With a maxLines of 2 and room for two words, "one two three four" becomes "one two"
            // and "three four". maxLines has to be at least 1: for 0 this test never matches and
            // the number of lines is unlimited.
            if (lines.size() == maxLines - 1)
            {
                // The last line takes the rest; drawing it cuts it with an ellipsis.
                juce::StringArray rest;
                for (int j = i; j < words.size(); ++j)
                    rest.add (words[j]);
                line = (line.isEmpty() ? juce::String() : line + " ") + rest.joinIntoString (" ");
                break;
            }
            const auto candidate = line.isEmpty() ? words[i] : line + " " + words[i];
            // A word on an empty line is taken whatever its width. Otherwise a word wider than the
            // line would be stepped back to below and tried forever.
            if (line.isEmpty() || font.getStringWidthFloat (candidate) <= width)
            {
                line = candidate;
                continue;
            }
            lines.add (line);
            line = {};
            --i;
        }
        if (line.isNotEmpty())
            lines.add (line);
        return lines;
    }

    int HelpWindow::Sidebar::getNumRows()
    {
        return std::max (1, (int) rows.size());
    }

    void HelpWindow::Sidebar::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
    {
        const auto w = (float) (width - 20);
        if (rows.empty())
        {
            if (searchField.getText().trim().isNotEmpty())
            {
                g.setColour (Look::dim);
                g.setFont (13.0f);
                g.drawText (tr ("Nothing found"), juce::Rectangle<float> (12, 0, w, (float) height), juce::Justification::centredLeft, true);
            }
            return;
        }
        if (row < 0 || row >= (int) rows.size())
            return;
        if (selected)
            g.fillAll (Look::accent.withAlpha (0.35f));
        const auto& r = rows[(size_t) row];
        if (searchField.getText().trim().isNotEmpty())
        {
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (13.5f, juce::Font::bold));
            g.drawText (r.title, juce::Rectangle<float> (12, 5, w, 17), juce::Justification::centredLeft, true);
            g.setColour (Look::accent.brighter (0.3f));
            g.setFont (11.5f);
            g.drawText (r.chapterTitle, juce::Rectangle<float> (12, 22, w, 14), juce::Justification::centredLeft, true);
            g.setColour (Look::dim);
            // Set before wrapSnippet(), which measures with the current font to find the line
            // breaks.
            g.setFont (12.0f);
            // Wrapped here at spaces: the class library's fitted text breaks a word in two when
            // the text only just fills the two lines.
            const auto lines = wrapSnippet (g.getCurrentFont(), r.snippet, w, 2);
            for (int i = 0; i < lines.size(); ++i)
                g.drawText (lines[i], juce::Rectangle<float> (12, 36.0f + 12.0f * (float) i, w, 12), juce::Justification::topLeft, true);
            return;
        }
        if (r.isChapter)
        {
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (13.5f, juce::Font::bold));
            g.drawText (r.title, juce::Rectangle<float> (12, 0, w, (float) height), juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (Look::text);
            g.setFont (13.5f);
            g.drawText (r.title, juce::Rectangle<float> (26, 0, w - 14, (float) height), juce::Justification::centredLeft, true);
        }
    }

    void HelpWindow::Sidebar::listBoxItemClicked (int row, const juce::MouseEvent&) { choose (row); }
    void HelpWindow::Sidebar::returnKeyPressed (int row) { choose (row); }

    void HelpWindow::Sidebar::paint (juce::Graphics& g)
    {
        g.fillAll (Look::field);
        g.setColour (Look::outline);
        g.fillRect (getWidth() - 1, 0, 1, getHeight());
    }

    void HelpWindow::Sidebar::resized()
    {
        // The strip spans 10 to 38 pixels down, and 10 more give the 48 where the list starts; the
        // two have to change together.
        auto inner = getLocalBounds().reduced (10);
        auto strip = inner.removeFromTop (28);
        backButton.setBounds (strip.removeFromLeft (28));
        strip.removeFromLeft (6);
        searchField.setBounds (strip);
        list.setBounds (0, 48, getWidth(), std::max (0, getHeight() - 48));
    }
}
