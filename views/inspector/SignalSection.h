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
        plays waits until this one plays. The source list follows the document's tracks, and
        the displays tick while something plays and until its sound has died away. */
    class Inspector::SignalSection : public Inspector::Section,
                                     private Document::Listener,
                                     private juce::ChangeListener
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

        std::optional<int> getChosenSource() const  { return chosenSource; }

        juce::ComboBox viewBox, sourceBox;
        SignalDisplay display;

    private:
        void documentChanged (Document&) override                       { refreshSources(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { syncTransport(); display.wake(); }

        AppContext& context;
        Document& document;
        std::vector<int> sourceIds;
        juce::StringArray sourceNames;
        std::optional<int> chosenSource;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalSection)
    };
}
