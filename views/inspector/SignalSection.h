#pragma once

#include "views/inspector/InspectorSection.h"
#include "views/inspector/SignalDisplay.h"

#include <optional>

namespace varn
{
    /** "Signal": the live signal displays of what the transport plays, a chooser of the
        display (kept in the "signalView" setting) and a chooser of the source, the mix or one
        track or channel alone. The chosen source goes to the transport only while the
        transport plays this section's document, so a choice made while another document
        plays waits until this one plays. Polls at 4 Hz: the source list follows the tracks. */
    class Inspector::SignalSection : public Inspector::Section,
                                     private juce::Timer
    {
    public:
        SignalSection (AppContext& context, Document& document);
        ~SignalSection() override;

        /** Rebuilds the source list from the document's state when it differs. */
        void refreshSources();
        /** Hands the chosen source to the transport when it plays this document. */
        void syncTransport();

        int getPreferredHeight() const override     { return 288; }
        void resized() override;
        void timerCallback() override;

        std::optional<int> getChosenSource() const  { return chosenSource; }

        juce::ComboBox viewBox, sourceBox;
        SignalDisplay display;

    private:
        AppContext& context;
        Document& document;
        std::vector<int> sourceIds;
        juce::StringArray sourceNames;
        std::optional<int> chosenSource;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalSection)
    };
}
