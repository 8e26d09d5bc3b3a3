#pragma once

#include <juce_events/juce_events.h>

namespace varn
{
    /** What part of one document is on screen: the sample at the left edge, the samples per
        pixel column, the drawing width, the document length, the vertical zoom and how far
        the track lanes are scrolled. Draws nothing.

        One per document editor, made before the views, which hold a reference to it, change it
        through the operations below and listen to it. Every change of the horizontal view goes
        through one normalisation, so the view never starts before 0, never shows less than
        1/64 sample per pixel, never zooms out past the whole document and never scrolls past
        the end. A change is broadcast only when a stored value changed.

        Message thread only.
    */
    class TimelineView : public juce::ChangeBroadcaster
    {
    public:
        static constexpr double minSamplesPerPixel = 1.0 / 64.0;

        //==============================================================================
        float verticalZoom = 1.0f;      // 1..64
        /** Pixels the track lanes are scrolled up. Whoever writes it keeps it within 0 and the
            waveform view's largest scroll and broadcasts when it changed. */
        int trackScroll = 0;
        double viewStart = 0.0;
        double samplesPerPixel = 1.0;
        int width = 1;
        juce::int64 documentLength = 0;

        //==============================================================================
        /** floor (start) to ceil (start + samplesPerPixel × width), never below the start. */
        juce::Range<juce::int64> getVisibleRange() const;

        void setVerticalZoom (float zoom);
        /** Normalises the view for the new length; broadcasts only when the view had to move. */
        void setDocumentLength (juce::int64 length);
        /** Values below 2 become 1; broadcasts only when the view had to move. */
        void setWidth (int newWidth);
        void setView (double start, double newSamplesPerPixel);

        /** Zooms by the factor (above 1 zooms in) keeping the position under the same pixel. */
        void zoomAround (double factor, double position);
        /** Zooms by the factor and moves the position to the middle. */
        void zoomCentredOn (double factor, double centre);
        /** Centres on the insertion point when it is in view, else on the middle of the view. */
        void zoomOnInsertionPoint (double factor, juce::int64 insertion);
        /** Fills the width with the range and a 2 % margin each side; nothing for an empty range. */
        void showRange (juce::Range<juce::int64> range);
        /** Brings the range into view at the zoom the user chose: nothing when it is in view
            already, centred when it fits, zoomed out just enough to hold it (as showRange) when
            it doesn't; never zoomed in. An empty range is a position. */
        void revealRange (juce::Range<juce::int64> range);
        /** Keeps the play position in view: centred (continuous) or paged. */
        void followPlayback (juce::int64 position, bool continuous);

    private:
        /** Clamps the candidate pair and applies it; true when it changed the view. */
        bool normaliseAndApply (double start, double spp);
    };
}
