#pragma once

#include "views/inspector/InspectorSection.h"

namespace varn
{
    /** "File": facts about the document and its file as caption and value rows (name, folder,
        size, format, bit depth, rate, channels, length, tracks, markers, the file's metadata),
        and below them the tempo fields: tempo, beats per bar, first beat and key, with
        Analyze, which asks the editor to find the tempo. Rebuilt on every refresh. */
    class Inspector::FileSection : public Inspector::Section
    {
    public:
        FileSection (Inspector& owner, AppContext& context, Document& document);

        void refresh();
        int getPreferredHeight() const override;
        void paint (juce::Graphics&) override;
        void resized() override;

        /** The document's tempo, beats per bar, first beat and key, committed on Return or
            when a field loses the focus; unchanged fields make no undo step. */
        class TempoFields : public juce::Component
        {
        public:
            TempoFields (Inspector& owner, Document& document);

            void refresh();
            void apply();
            void resized() override;

            juce::TextEditor tempoField, beatsField, firstBeatField, keyField;
            juce::TextButton analyzeButton;

        private:
            Inspector& owner;
            Document& document;
            juce::Label tempoLabel, beatsLabel, firstBeatLabel, keyLabel;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoFields)
        };

        std::vector<std::pair<juce::String, juce::String>> items;
        TempoFields tempoFields;

    private:
        AppContext& context;
        Document& document;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileSection)
    };
}
