#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "Transcript": the words of the shown transcript as running text (a pause of more than
        1.5 s starts a paragraph), the word being heard lit in play, a search whose matches the
        step buttons and Return walk through, the transcription status and Transcribe Again.
        Selecting words selects their audio; Delete or Backspace in the text deletes it. The
        section keeps a copy of the words; the Inspector refills it when the lane changes. */
    class Inspector::TranscriptSection : public Inspector::Section
    {
    public:
        /** The read-only text, which reports the user's selection and paints the heard word. */
        class TextView : public juce::TextEditor
        {
        public:
            TextView();

            std::function<void()> onSelectionChange, onDelete, onMouseUp;

            /** Repaints the old and the new heard word's text. */
            void setHeard (juce::Range<int> range);
            juce::Range<int> getHeard() const noexcept     { return heard; }

            void paintOverChildren (juce::Graphics&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            bool keyPressed (const juce::KeyPress&) override;

        private:
            void checkSelection();
            void repaintText (juce::Range<int> range);

            juce::Range<int> lastSelection, heard;
            int lastCaret = -1;
        };

        explicit TranscriptSection (Inspector& owner);

        /** Shows new words; the same words again change nothing (scroll and matches stay). */
        void setWords (const std::vector<Annotation>& words, double sampleRate);
        /** Highlights the words that overlap the document's selection. */
        void showSelection (Range selection);
        void setStatus (const juce::String& text);
        /** Lights the word playing at the position (a quarter second after its end still counts). */
        void setHeardPosition (std::optional<int64> position);

        void findMatches();
        /** Steps to the next (+1) or previous (-1) match and selects its audio. */
        void showMatch (int step);
        void textSelectionChanged();

        const std::vector<Annotation>& getWords() const noexcept                   { return words; }
        const std::vector<juce::Range<int>>& getWordRanges() const noexcept         { return wordRanges; }
        const std::vector<std::pair<int64, int64>>& getMatches() const noexcept     { return matches; }
        int getCurrentMatch() const noexcept                                        { return currentMatch; }

        int getPreferredHeight() const override;
        void resized() override;

        juce::Label statusLabel, countLabel;
        juce::TextEditor searchField;
        juce::TextButton previousButton, nextButton;
        RefreshButton refreshButton;
        TextView text;

    private:
        Range getRangeOf (std::pair<int64, int64> match) const;
        void updateVisibility();
        /** Room for the status: a row, or as many as a long message needs to be read whole. */
        int getStatusHeight() const;

        Inspector& owner;
        juce::String status;
        std::vector<Annotation> words;
        std::vector<juce::String> normalised;       // each word's normaliseWord, for searching as one types
        std::vector<juce::Range<int>> wordRanges;
        std::vector<std::pair<int64, int64>> matches;
        int currentMatch = -1;
        double sampleRate = 48000.0;
        bool updating = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TranscriptSection)
    };
}
