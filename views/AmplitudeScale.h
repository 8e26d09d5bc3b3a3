#pragma once

#include "document/Document.h"
#include "views/TimelineView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** The narrow column left of the waveform that labels each channel row with percentages
        of full scale. Follows the document and the time line's vertical zoom and track scroll.
        Message thread only.
    */
    class AmplitudeScale : public juce::Component,
                           private Document::Listener,
                           private juce::ChangeListener
    {
    public:
        AmplitudeScale (Document& document, TimelineView& timeline);
        ~AmplitudeScale() override;

        /** The editor toggles the track headers with it. */
        std::function<void()> onDoubleClick;
        /** The waveform view's marker-lane height; 18 when unset. */
        std::function<int()> markerLaneHeight;

        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void documentChanged (Document&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        Document& document;
        TimelineView& timeline;
        float paintedZoom = 1.0f;
        int paintedScroll = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmplitudeScale)
    };
}
