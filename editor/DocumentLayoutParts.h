#pragma once

#include "editor/DocumentEditor.h"

namespace varn
{
    /** The vertical scroll thumb of the track lanes, shown while they are taller than their area. */
    class DocumentEditor::TrackScroller : public juce::Component
    {
    public:
        explicit TrackScroller (TimelineView& timeline);

        int total = 1;          // the lanes' whole height
        int visible = 1;        // the visible lanes area's height
        float dragOffset = 0.0f;
        bool dragging = false;

        void mouseEnter (const juce::MouseEvent&) override     { repaint(); }
        void mouseExit (const juce::MouseEvent&) override      { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        float getThumbHeight() const;
        float getThumbTop() const;
        void scrollTo (int scroll);

        TimelineView& timeline;
    };

    /** Scrolls the time line with the horizontal scroll bar. */
    class DocumentEditor::ScrollBarListener : public juce::ScrollBar::Listener
    {
    public:
        explicit ScrollBarListener (TimelineView& t) : timeline (t) {}

        void scrollBarMoved (juce::ScrollBar*, double newStart) override
        {
            timeline.setView (newStart, timeline.samplesPerPixel);
        }

    private:
        TimelineView& timeline;
    };
}
