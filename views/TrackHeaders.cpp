#include "views/TrackHeaders.h"

#include "app/look/Colours.h"
#include "views/TrackLane.h"

namespace varn
{
    TrackHeaders::TrackHeaders (Document& d) : document (d)
    {
        setOpaque (true);
        document.addListener (this);
    }

    TrackHeaders::~TrackHeaders()
    {
        document.removeListener (this);
    }

    void TrackHeaders::mixerChanged()
    {
        repaint();
    }

    void TrackHeaders::showAutomationMenu (int)
    {
    }

    void TrackHeaders::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (onDoubleClick)
            onDoubleClick();
    }

    void TrackHeaders::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (onWheel)
            onWheel (e, wheel);
    }

    void TrackHeaders::paint (juce::Graphics& g)
    {
        g.fillAll (Colours::ruler);
        g.setColour (Colours::laneDivider);
        g.fillRect (getWidth() - 1, 0, 1, getHeight());

        const auto state = document.getState();
        const auto marker = getMarkerLaneHeight ? getMarkerLaneHeight() : LaneLayout::markerLaneHeight;
        const auto lanesArea = getLocalBounds().withTrimmedTop (std::min (marker, getHeight()));
        const auto scroll = getTrackScroll ? getTrackScroll() : 0;

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getTracksArea (*state, lanesArea));
        for (auto& lane : layoutTrackLanes (*state, lanesArea, scroll))
            if (lane.channel == 0)
                g.fillRect (lane.laneBounds.getX(), lane.laneBounds.getY() - 1, lane.laneBounds.getWidth() - 1, 1);
    }

    void TrackHeaders::resized()
    {
        repaint();
    }

    void TrackHeaders::documentChanged (Document&)
    {
        repaint();
    }

    void TrackHeaders::selectionChanged (Document&)
    {
        repaint();
    }
}
