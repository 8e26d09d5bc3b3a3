/*
 * Holds the horizontal view and keeps it within the document. Each zoom, scroll or reveal works
 * out a wished start and samples per pixel and passes them to normaliseAndApply, which limits
 * them, stores them and broadcasts. The operations therefore needn't check their own results
 * against the document's ends.
 */
#include "views/TimelineView.h"

#include <cmath>

namespace varn
{
    juce::Range<juce::int64> TimelineView::getVisibleRange() const
    {
        const auto start = (juce::int64) std::floor (viewStart);
        const auto end = (juce::int64) std::ceil (viewStart + samplesPerPixel * width);
        return { start, std::max (start, end) };
    }

    void TimelineView::setVerticalZoom (float zoom)
    {
        // Limiting comes before comparing, so zooming further in at 64 sends no message.
        zoom = juce::jlimit (1.0f, 64.0f, zoom);
        if (zoom == verticalZoom)
            return;
        verticalZoom = zoom;
        sendChangeMessage();
    }

    void TimelineView::setDocumentLength (juce::int64 length)
    {
        if (length == documentLength)
            return;
        documentLength = length;
        normaliseAndApply (viewStart, samplesPerPixel);
    }

    void TimelineView::setWidth (int newWidth)
    {
        // The width is a divisor in normaliseAndApply and showRange, so it must not reach 0, as it
        // would for a view not laid out yet.
        newWidth = newWidth < 2 ? 1 : newWidth;
        if (newWidth == width)
            return;
        width = newWidth;
        normaliseAndApply (viewStart, samplesPerPixel);
    }

    void TimelineView::setView (double start, double newSamplesPerPixel)
    {
        normaliseAndApply (start, newSamplesPerPixel);
    }

    void TimelineView::zoomAround (double factor, double position)
    {
        const auto spp = samplesPerPixel / factor;
        // The pixel of the position is found at the old zoom and kept at the new one. From start 0
        // at 10 samples a pixel, position 1000 is at pixel 100; factor 2 gives 5 a pixel and start
        // 1000 - 100 × 5 = 500. Near the document's ends the limits may still shift it.
        normaliseAndApply (position - (position - viewStart) / samplesPerPixel * spp, spp);
    }

    void TimelineView::zoomCentredOn (double factor, double centre)
    {
        const auto spp = samplesPerPixel / factor;
        normaliseAndApply (centre - spp * width * 0.5, spp);
    }

    void TimelineView::zoomOnInsertionPoint (double factor, juce::int64 insertion)
    {
        const auto span = samplesPerPixel * width;
        const auto p = (double) insertion;
        zoomCentredOn (factor, viewStart <= p && p <= viewStart + span ? p : viewStart + span * 0.5);
    }

    void TimelineView::showRange (juce::Range<juce::int64> range)
    {
        if (range.isEmpty())
            return;
        const auto length = (double) range.getLength();
        const auto margin = length * 0.02;
        normaliseAndApply ((double) range.getStart() - margin, (length + 2.0 * margin) / width);
    }

    void TimelineView::revealRange (juce::Range<juce::int64> range)
    {
        const auto span = samplesPerPixel * width;
        const auto start = (double) range.getStart(), end = (double) range.getEnd();
        if (start >= viewStart && end <= viewStart + span)
            return;
        if (end - start > span)
        {
            showRange (range);
            return;
        }
        normaliseAndApply ((start + end - span) * 0.5, samplesPerPixel);
    }

    void TimelineView::followPlayback (juce::int64 position, bool continuous)
    {
        const auto span = samplesPerPixel * width;
        const auto p = (double) position;

        if (continuous)
        {
            // Nothing moves while the position is in the left half, so the playhead first runs to
            // the middle. The new start is rounded to a whole multiple of samplesPerPixel, so the
            // view scrolls by whole pixels.
            if (p > viewStart + span * 0.5 || p < viewStart)
                normaliseAndApply (samplesPerPixel * std::round ((p - span * 0.5) / samplesPerPixel), samplesPerPixel);
        }
        else if (p < viewStart || p >= viewStart + span)
        {
            // A new page begins 2 % of the view before the position, leaving a little of what was
            // just heard in sight.
            normaliseAndApply (p - span * 0.02, samplesPerPixel);
        }
    }

    bool TimelineView::normaliseAndApply (double start, double spp)
    {
        // The lower bound matters for an empty or very short document, whose length / width would
        // fall below the smallest zoom.
        const auto largestSpp = std::max ((double) documentLength / width, minSamplesPerPixel);
        spp = spp < minSamplesPerPixel ? minSamplesPerPixel : std::min (spp, largestSpp);
        // The zoom is settled first because the largest start depends on it. For 1,000,000 samples
        // in 1000 px at 500 a pixel, a wished start of 900,000 becomes 500,000.
        const auto largestStart = std::max ((double) documentLength - spp * width, 0.0);
        start = start < 0.0 ? 0.0 : std::min (start, largestStart);

        // Compared after limiting, so a request that ends up at the present view sends no message
        // to the listeners.
        if (start == viewStart && spp == samplesPerPixel)
            return false;

        viewStart = start;
        samplesPerPixel = spp;
        sendChangeMessage();
        return true;
    }
}
