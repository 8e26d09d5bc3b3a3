#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "Processing Assistant": a request field with Apply, the chooser of who answers, the
        answer, and while the editor offers one, its before/after comparison with Keep and
        Undo All. The section only collects the text and shows what comes back; the editor
        decides what a request means. Its height follows the answer. */
    class Inspector::AskSection : public Inspector::Section
    {
    public:
        explicit AskSection (Inspector& owner);

        /** Sends the trimmed request; a blank one is ignored. */
        void apply();

        void setModels (const std::vector<std::pair<juce::String, juce::String>>& models, const juce::String& current);
        /** Shows the answer without notification, caret at the top; empty hides it. */
        void setResult (const juce::String& text);
        /** A value shows the four comparison buttons with that side on; none hides them. */
        void setComparison (std::optional<bool> before);
        void setRequest (const juce::String& text);

        bool isComparing() const noexcept   { return comparing; }
        /** The answer's height: 0 when empty, else its wrapped lines, at most 280. */
        int getAnswerHeight() const;

        int getPreferredHeight() const override;
        void resized() override;

        juce::TextEditor requestField;
        juce::TextButton applyButton, beforeButton, afterButton, keepButton, undoAllButton;
        juce::TextEditor answer;
        juce::Label usingLabel;
        juce::ComboBox modelChooser;

    private:
        Inspector& owner;
        bool comparing = false;
        std::vector<std::pair<juce::String, juce::String>> models;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskSection)
    };
}
