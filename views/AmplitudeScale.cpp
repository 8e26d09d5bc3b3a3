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
        if (timeline.verticalZoom != paintedZoom || timeline.trackScroll != paintedScroll)
            repaint();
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

        paintedZoom = timeline.verticalZoom;
        paintedScroll = timeline.trackScroll;
        const auto zoom = paintedZoom;

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getTracksArea (*state, lanesArea));
        g.setFont (juce::Font (10.0f));

        for (size_t r = 0; r < rows.size(); ++r)
        {
            const auto& row = rows[r];
            if (! g.getClipBounds().intersects (row.bounds))
                continue;

            const auto h = row.bounds.getHeight();
            const auto half = (float) h * 0.5f - 1.0f;
            const auto centre = row.bounds.getY() + h / 2;
            const bool last = r + 1 == rows.size();

            for (auto v : { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f })
            {
                if (v == -1.0f && ! last)
                    continue;
                if (h <= 59 && std::abs (v) == 0.5f)
                    continue;
                if (h < 30 && v != 0.0f)
                    continue;

                const auto y = (float) centre - v * half;
                const auto percent = std::abs (v) * 100.0f / zoom;
                const auto label = percent >= 10.0f || percent == 0.0f ? juce::String ((int) std::round (percent))
                                                                       : juce::String (percent, 1);
                g.setColour (Colours::rulerText);
                g.drawText (label, juce::Rectangle<int> (0, juce::jlimit (0, std::max (0, getHeight() - 12), (int) y - 6),
                                                         std::max (0, getWidth() - 6), 12),
                            juce::Justification::centredRight, false);
                g.setColour (Colours::centreLine);
                g.fillRect (getWidth() - 4, (int) y, 4, 1);
            }
        }
    }
}
