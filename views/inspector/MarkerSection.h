#pragma once

#include "views/inspector/InspectorSection.h"
#include "controls/TimeUnitBox.h"

namespace varn
{
    /** "Marker" and "Region": one class edits one marker (name, position, anchoring) or one
        region (name, start, end, ISRC) at a time, chosen by the waveform, by the Inspector or
        by its own previous and next buttons. It keeps only the shown item's id; every change
        is one undo step, and a commit that changes nothing makes none. */
    class Inspector::MarkerSection : public Inspector::Section
    {
    public:
        MarkerSection (Inspector& owner, AppContext& context, Document& document, bool isRegion);

        /** Shows the item with the id (0: none), committing a field being typed in first. */
        void show (int id);
        void refresh();
        /** Commits the fields to the shown item. */
        void apply();
        void step (bool forward);
        void deleteShown();

        int getShownId() const noexcept             { return isRegion ? regionId : markerId; }
        int getPreferredHeight() const override;
        void resized() override;

        const bool isRegion;
        juce::TextEditor nameField, positionField, endField, isrcField;
        juce::ToggleButton anchoredToggle;
        juce::TextButton deleteButton, previousButton, nextButton;
        juce::Label hintLabel;
        TimeUnitBox unitBox;

    private:
        bool hasItems() const;
        int findNext (bool forward) const;

        Inspector& owner;
        AppContext& context;
        Document& document;
        int markerId = 0, regionId = 0;
        juce::Label nameLabel, positionLabel, endLabel, isrcLabel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerSection)
    };
}
