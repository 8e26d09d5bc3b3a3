#pragma once

#include "views/inspector/InspectorSection.h"
#include "controls/TimeUnitBox.h"

namespace varn
{
    /** "Selection": the selection's start, end and length as times in the program-wide unit,
        and the unit's chooser. Typing a time and pressing Return (or leaving the field) moves
        the selection; the selection is no undo step. The document's selection is the only
        state. */
    class Inspector::SelectionSection : public Inspector::Section
    {
    public:
        SelectionSection (AppContext& context, Document& document);

        /** Rewrites the fields from the document, except the one being typed in. */
        void refresh();
        /** Commits one field's text. */
        void apply (juce::TextEditor& field);

        int getPreferredHeight() const override    { return 144; }
        void resized() override;

        juce::TextEditor startField, endField, lengthField;
        TimeUnitBox unitBox;

    private:
        AppContext& context;
        Document& document;
        juce::Label startLabel, endLabel, lengthLabel, unitsLabel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectionSection)
    };
}
