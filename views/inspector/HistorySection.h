#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "History": the document's edit history as rows, from the document as opened to the
        newest step, each shown by its script line when it has one. A click goes back or
        forward to just after that step; "Copy as Script" copies the selected steps (or every
        step done up to now) as a script. It keeps no copy of the history. */
    class Inspector::HistorySection : public Inspector::Section,
                                      public juce::ListBoxModel
    {
    public:
        using HistoryEntry = Document::HistoryEntry;

        explicit HistorySection (Document& document);

        /** After a document change: clears the row selection when steps came or went. */
        void refresh();
        void showMenu (int row);
        void copyAsScript();
        /** The selected steps' script, or every step done when none is selected. */
        juce::String getScript() const;

        /** "the insertion point at 0:01", "everything" or "0:01 to 0:02". */
        static juce::String describe (const HistoryEntry& entry);
        /** "at 0:01", "all" or "0:01–0:02". */
        static juce::String describeShort (const HistoryEntry& entry);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        juce::String getTooltipForRow (int row) override;

        int getPreferredHeight() const override     { return 308; }
        void resized() override;

        juce::ListBox list;
        juce::TextButton copyButton;
        /** Gives the keyboard back to the document after a click in the list. */
        std::function<void()> onReturnFocus;

    private:
        void goTo (int row);

        Document& document;
        int shownCount = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistorySection)
    };
}
