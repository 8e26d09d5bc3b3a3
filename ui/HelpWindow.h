#pragma once

#include "ui/UserGuide.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>

namespace varn
{
    /** The window of the built-in user guide: a sidebar of chapters and their main headings,
        or of search results while a query is typed, beside the scrolling page of one chapter.
        Links move within the guide with a history (Back), open web pages in the browser, or
        hand a "menu:" link's command id to the owner, which shows where the command sits.
        The application makes one on first use and keeps it, hidden, until shut-down.
        Message thread only. */
    class HelpWindow : public juce::DocumentWindow
    {
    public:
        class Page;
        class Sidebar;
        class Content;

        /** A "menu:" link hands its menu name to onMenuLink, which shows where the command is. */
        explicit HelpWindow (std::function<void (const juce::String& menuName)> onMenuLink);
        ~HelpWindow() override;

        /** Shows the window in front and goes to an anchor or the beginning of a heading;
            an empty target leaves the page where it was. */
        void show (const juce::String& target);
        void closeButtonPressed() override;
        /** Keys with nothing inside focused go to the guide's (Ctrl+F, Ctrl+[, Ctrl+Left), then
            to onOtherKey. */
        bool keyPressed (const juce::KeyPress& key) override;
        /** The keys the guide leaves: the shell sends the program's shortcuts on from here. */
        std::function<bool (const juce::KeyPress&)> onOtherKey;

        Content& getContent() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
    };

    //==============================================================================
    /** One chapter laid out as rich text at most 760 pixels wide, with lists, quotes,
        screenshots (a click enlarges one), tables, search highlights and links. */
    class HelpWindow::Page : public juce::Component
    {
    public:
        struct Rect
        {
            int kind = 0;       // 0 link, 1 code, 2 search highlight
            juce::Rectangle<float> bounds;
            juce::String link;
        };

        struct Cell
        {
            int row = 0, column = 0;
            juce::TextLayout layout;
            juce::Rectangle<float> bounds;
        };

        struct LaidOut
        {
            int blockIndex = 0;
            std::vector<Cell> cells;
            float tableWidth = 0, tableHeight = 0;
            juce::TextLayout layout;
            float x = 0, y = 0;
            std::vector<Rect> rects;
            juce::Image image;
            juce::Rectangle<float> imageBounds;
        };

        Page() = default;

        std::function<void (const juce::String&)> onLink;

        void setChapter (int chapter, const juce::StringArray& terms);
        void layOut (int width);
        juce::String getLinkAt (juce::Point<float> point) const;

        const std::vector<LaidOut>& getItems() const noexcept { return items; }
        const std::vector<UserGuide::Block>& getBlocks() const noexcept { return blocks; }
        const juce::String& getHoverLink() const noexcept { return hoverLink; }
        int getChapter() const noexcept { return chapter; }

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void layOutText (LaidOut& item, const UserGuide::Block& block, float width, float baseSize);
        void layOutTable (LaidOut& item, const UserGuide::Block& block, float width);
        void paintRects (juce::Graphics&, const LaidOut& item) const;
        /** The text's highlights, parts and rectangles, laid out in a width. */
        void layOutSpans (juce::TextLayout& layout, std::vector<Rect>& rects, const juce::String& text,
                          const std::vector<UserGuide::Span>& spans, float width, float size, bool isHeading, int level,
                          float lineSpacing) const;

        int chapter = -1;
        std::vector<UserGuide::Block> blocks;
        juce::StringArray terms;
        std::vector<LaidOut> items;
        juce::String hoverLink;
        std::set<int> enlargedImages;
    };

    //==============================================================================
    class HelpWindow::Sidebar : public juce::Component,
                                public juce::ListBoxModel
    {
    public:
        struct Row
        {
            juce::String title, chapterTitle, snippet;
            UserGuide::Location location;
            bool isChapter = false;
        };

        Sidebar();
        ~Sidebar() override;

        void update();
        void setCurrent (UserGuide::Location location);
        void choose (int row);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int row) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        const std::vector<Row>& getRows() const noexcept { return rows; }

        /** A result's snippet cut into at most maxLines lines at spaces, each but the last
            fitting the width; the last line holds the rest (drawn with an ellipsis). */
        static juce::StringArray wrapSnippet (const juce::Font&, const juce::String& text, float width, int maxLines);

        juce::TextEditor searchField;
        juce::TextButton backButton;
        juce::ListBox list;
        std::function<void (UserGuide::Location, juce::StringArray)> onChoose;
        std::function<void()> onBack;

    private:
        std::vector<Row> rows;
        UserGuide::Location current;
    };

    //==============================================================================
    class HelpWindow::Content : public juce::Component
    {
    public:
        explicit Content (std::function<void (const juce::String&)> onMenuLink);

        void goTo (UserGuide::Location location, const juce::StringArray& terms, bool addToHistory);
        void follow (const juce::String& link);
        void goBack();
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;

        UserGuide::Location getCurrent() const noexcept { return current; }
        size_t getHistorySize() const noexcept { return history.size(); }

        Page page;
        juce::Viewport viewport;
        Sidebar sidebar;

    private:
        std::function<void (const juce::String&)> onMenuLink;
        UserGuide::Location current;
        std::vector<std::pair<UserGuide::Location, int>> history;
    };
}
