#pragma once

#include "document/Document.h"
#include "views/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;

    /** The ruler above the waveform: ticks and labels in the user's time unit, and a click
        or drag that sets the selection. Follows the time line and the time unit. Message
        thread only.
    */
    class TimeRuler : public juce::Component,
                      private juce::ChangeListener
    {
    public:
        TimeRuler (AppContext& context, Document& document, TimelineView& timeline);
        ~TimeRuler() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** The sample under an x, rounded and clamped to the document. */
        juce::int64 positionAt (float x) const;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override     { repaint(); }

        AppContext& context;
        Document& document;
        TimelineView& timeline;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeRuler)
    };
}
