#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "Generate": a description of a sound and what it should not have, where the result
        goes and how many versions to make, the Generate button, the status, and one row per
        finished version with Play and Use. The editor generates; the section builds the
        request and shows what comes back. */
    class Inspector::GenerateSection : public Inspector::Section
    {
    public:
        /** One finished version: its caption, which holds Play and Use. */
        class Result : public juce::Label
        {
        public:
            explicit Result (int number);

            juce::TextButton playButton, useButton;

            void resized() override;
        };

        explicit GenerateSection (Inspector& owner);

        /** Fills the fields (avoid only when given) and returns the request they make now. */
        GenerateRequest prepare (const juce::String& prompt, const juce::String& avoid);
        void setGenerating (bool busy, const juce::String& text);
        /** Lists count versions under the text. */
        void setResults (int count, const juce::String& text);
        /** Sends the request, or asks for a description first (a Fill may go without). */
        void generate();

        const std::vector<std::unique_ptr<Result>>& getResults() const noexcept    { return results; }

        int getPreferredHeight() const override;
        void resized() override;

        juce::TextEditor promptField, avoidField;
        juce::Label avoidLabel;
        juce::ComboBox placementChooser, versionsChooser;
        juce::TextButton generateButton;
        juce::Label creditLabel, statusLabel;

    private:
        void showStatus (const juce::String& text);

        Inspector& owner;
        std::vector<std::unique_ptr<Result>> results;
        int resultCount = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerateSection)
    };
}
