/*
 * Draws percentage labels and tick marks beside the waveform's channel rows. Document changes
 * repaint it at once, whereas time line changes do so only if the zoom or scroll differs from the
 * values the last paint stored. Painting lays out the same lanes from the document's state, then
 * asks for ticks by row height and for labels by zoom.
 */
#include "views/AmplitudeScale.h"

#include "app/look/Colours.h"
#include "views/TrackLane.h"

#include <cmath>

namespace varn
{
    AmplitudeScale::AmplitudeScale (Document& d, TimelineView& t) : document (d), timeline (t)
    {
        document.addListener (this);
        timeline.addChangeListener (this);
    }

    AmplitudeScale::~AmplitudeScale()
    {
        // Both broadcasters are held by reference and must outlive this component, which has to
        // leave their lists before it goes.
        timeline.removeChangeListener (this);
        document.removeListener (this);
    }

    void AmplitudeScale::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (onDoubleClick)
            onDoubleClick();
    }

    void AmplitudeScale::documentChanged (Document&)
    {
        repaint();
    }

    void AmplitudeScale::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        // The time line also reports changes that don't alter this column, and those are filtered
        // out here.
        if (needsRepaint())
            repaint();
    }

    bool AmplitudeScale::needsRepaint() const
    {
        // Exact comparison of the zoom works because paint() stores a plain copy of the same
        // value.
        return timeline.verticalZoom != paintedZoom || timeline.trackScroll != paintedScroll;
    }

    std::vector<float> AmplitudeScale::getTicks (int rowHeight, bool lastRow)
    {
        if (rowHeight < 30)
            return { 0.0f };

        std::vector<float> ticks;
        for (auto v : { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f })
        {
            if (v == -1.0f && ! lastRow)
                continue;
            if (rowHeight <= 59 && std::abs (v) == 0.5f)
                continue;

            ticks.push_back (v);
        }

        return ticks;
    }

    juce::String AmplitudeScale::getLabel (float value, float zoom)
    {
        // The sign is dropped, so both halves of a row read alike. Zooming in lowers the figure:
        // 0.5 reads 25 at zoom 2 and 6.3 at zoom 8. The zoom divides, so it must not be 0.
        const double percent = std::abs ((double) value) * 100.0 / (double) zoom;
        if (percent >= 10.0 || percent == 0.0)
            return juce::String ((int) std::round (percent));

        // String's own rounding would write 6.25 as 6.2.
        return juce::String (std::round (percent * 10.0) / 10.0, 1);
    }

    void AmplitudeScale::paint (juce::Graphics& g)
    {
        g.fillAll (Colours::background);
        g.setColour (Colours::laneDivider);
        g.fillRect (getWidth() - 1, 0, 1, getHeight());

        const auto state = document.getState();
        const auto marker = markerLaneHeight ? markerLaneHeight() : LaneLayout::markerLaneHeight;
        const auto lanesArea = getLocalBounds().withTrimmedTop (std::min (marker, getHeight()));
        const auto rows = layoutTrackLanes (*state, lanesArea, timeline.trackScroll);

        // Stored before drawing, so that needsRepaint() compares with what is on screen.
        paintedZoom = timeline.verticalZoom;
        paintedScroll = timeline.trackScroll;
        const auto zoom = paintedZoom;

        const auto tracksArea = getTracksArea (*state, lanesArea);
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (tracksArea);
        g.setFont (juce::Font (10.0f));
        // The full-scale labels sit half outside their row: keep them inside the lanes, whose
        // edges would otherwise cut the first row's top label and the last row's bottom one.
        const auto labelTop = tracksArea.getY(), labelBottom = std::max (labelTop, tracksArea.getBottom() - 12);

        for (size_t r = 0; r < rows.size(); ++r)
        {
            const auto& row = rows[r];
            if (! g.getClipBounds().intersects (row.bounds))
                continue;

            const auto h = row.bounds.getHeight();
            // One pixel less keeps the full-scale ticks inside the row: at a height of 100 they
            // lie 1 and 99 pixels below its top.
            const auto half = (float) h * 0.5f - 1.0f;
            const auto centre = row.bounds.getY() + h / 2;
            const bool last = r + 1 == rows.size();

            for (auto v : getTicks (h, last))
            {
                const auto y = (float) centre - v * half;
                // Rows scrolled partly out of the tracks area keep only the ticks inside it.
                if (y < (float) tracksArea.getY() || y >= (float) tracksArea.getBottom())
                    continue;
                const auto label = getLabel (v, zoom);
                g.setColour (Colours::rulerText);
                // The label is 12 pixels high and centred on its tick unless the limits move it:
                // with lanes starting at 18, a tick at 19 would put it at 13, so it is drawn from
                // 18.
                g.drawText (label, juce::Rectangle<int> (0, juce::jlimit (labelTop, labelBottom, (int) y - 6),
                                                         std::max (0, getWidth() - 6), 12),
                            juce::Justification::centredRight, false);
                g.setColour (Colours::centreLine);
                g.fillRect (getWidth() - 4, (int) y, 4, 1);
            }
        }
    }
}
