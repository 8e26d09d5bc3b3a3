#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <utility>
#include <vector>

namespace varn
{
    /** The built-in user guide: the Markdown chapters embedded in VarnHelp, parsed once into
        chapters of blocks (headings, paragraphs, list items, quotes, images and tables with
        their inline styles and links). It resolves the guide's links (anchors to headings,
        "menu:" names to command ids) and scores its sections for a typed query. Built on the
        first call of getBuiltIn and never changed afterwards, so any thread may read it. */
    class UserGuide
    {
    public:
        enum Style { bold = 1, italic = 2, code = 4 };
        enum Kind { heading = 0, paragraph, bullet, numbered, quote, image, table };

        /** A styled or linked run of a text, end exclusive; plain runs have none. */
        struct Span
        {
            int start = 0, end = 0;
            int style = 0;
            juce::String link;
            bool operator== (const Span& o) const { return start == o.start && end == o.end && style == o.style && link == o.link; }
        };

        struct Block
        {
            int kind = paragraph;
            int number = 0;                 // a heading's level, a numbered item's number
            juce::String text;              // plain; an image's alt text; a table's cells and rows
            std::vector<Span> spans;
            juce::String anchor;            // headings
            juce::String target;            // images: the file name
            std::vector<juce::StringArray> rows;                // tables
            std::vector<std::vector<std::vector<Span>>> cellSpans;
        };

        struct Chapter
        {
            juce::String title, anchor;
            std::vector<Block> blocks;
        };

        /** A block of a chapter; chapter -1 when a lookup found nothing. */
        struct Location
        {
            int chapter = -1, block = 0;
            bool operator== (const Location& o) const { return chapter == o.chapter && block == o.block; }
            bool operator!= (const Location& o) const { return ! operator== (o); }
        };

        /** One section that matched a search: its heading's place and text, and a snippet. */
        struct Result
        {
            Location location;
            juce::String heading, chapterTitle, snippet;
            float score = 0;
        };

        //==============================================================================
        static const UserGuide& getBuiltIn();

        void addChapter (const juce::String& markdown);
        const std::vector<Chapter>& getChapters() const noexcept { return chapters; }

        static std::vector<Block> parse (const juce::String& markdown);
        /** The text without its markup; the styled and linked runs go onto spans. */
        static juce::String parseInline (const juce::String& text, std::vector<Span>& spans);
        static juce::String makeAnchor (const juce::String& text);
        /** An embedded screenshot by file name; invalid when there is none. */
        static juce::Image getImage (const juce::String& fileName);

        /** The heading with that anchor ("#" optional), trying the given chapter first. */
        Location find (const juce::String& target, int chapter) const;
        /** The first heading whose text begins with this, ignoring case. */
        Location findHeading (const juce::String& text) const;
        /** Every link beginning with the prefix, the rest trimmed, with its block, in guide order. */
        std::vector<std::pair<juce::String, Location>> getLinks (const juce::String& prefix) const;

        /** A command name in the form links compare: trimmed, trailing dots gone, lower case;
            "preferences" reads as "settings". */
        static juce::String getLinkName (const juce::String& name);

        /** Sections holding every word of the query, best first: heading words count ten, body words one (five at most). */
        std::vector<Result> search (const juce::String& query, size_t maxResults) const;

    private:
        /** A heading and the blocks under it, lower-cased once so that a search (one per
            keystroke) only compares bytes. */
        struct Section
        {
            int chapter = 0;
            size_t heading = 0, end = 0;
            std::string headingText, bodyText;
        };

        std::vector<Chapter> chapters;
        std::vector<Section> sections;
    };
}
