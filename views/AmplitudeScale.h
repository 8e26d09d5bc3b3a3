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

        /** Whether the time line's zoom or track scroll moved since the last paint. */
        bool needsRepaint() const;

        /** The tick values of a row of that height, from the top: 1, 0.5, 0, −0.5 and −1 on the
            last row (the next row's top tick would sit on its −1), the halves only from 60 px,
            only 0 below 30 px. */
        static std::vector<float> getTicks (int rowHeight, bool lastRow);
        /** The percentage of full scale a tick stands for at the zoom: whole from 10, else with
            one decimal, halves rounded away from zero. */
        static juce::String getLabel (float value, float zoom);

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
