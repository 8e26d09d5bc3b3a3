/*
 * Places the editor's parts and keeps the horizontal and vertical scroll positions in step with
 * the space available. resized() takes the Inspector from the right, the strip from the bottom and
 * the overview from the top, then fits ruler, lanes, scroll bar and waveform into what remains.
 * The scroll updates follow, as they depend on the new sizes. Vertical scrolling lives in
 * timeline.trackScroll, which TrackScroller changes and announces through the timeline's change
 * message. updateTrackScroll limits it and repeats the layout when the scroller has to appear or
 * go.
 */
#include "editor/DocumentEditor.h"
#include "editor/DocumentLayoutParts.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"

#include <cmath>

namespace varn
{
    namespace
    {
        constexpr int stripHeight = 24;

        /** Nearest integer, halves to even. */
        int nearest (double value)
        {
            return (int) std::nearbyint (value);
        }

        int textWidth (const juce::Label& label)
        {
            // Rounded up with 2 pixels to spare so that the text isn't cut: 40.2 becomes 43.
            return (int) std::ceil (label.getFont().getStringWidthFloat (label.getText())) + 2;
        }
    }

    //==============================================================================
    void DocumentEditor::paint (juce::Graphics& g)
    {
        g.fillAll (Colours::ruler);
        // The same height limit as in resized(), so the painted strip lies exactly behind its
        // controls.
        const auto strip = std::min (getHeight(), stripHeight);
        g.setColour (juce::Colour (StatusLook::strip));
        g.fillRect (0, getHeight() - strip, getWidth(), strip);
        g.setColour (juce::Colour (StatusLook::stripLine));
        g.fillRect (0, getHeight() - strip, getWidth(), 1);
    }

    int DocumentEditor::getInspectorWidth() const
    {
        // The upper limit is never below the lower one, as jlimit requires. In a narrow window
        // both are the default width. The wanted width itself is left unchanged, so it takes
        // effect again when the window grows.
        return juce::jlimit (PaneEdge::defaultInspectorWidth, std::max (PaneEdge::defaultInspectorWidth, getWidth() / 3), inspectorWidth);
    }

    int DocumentEditor::getOverviewHeight (int mainAreaHeight) const
    {
        // A share of 0.25 of 401 pixels gives 100, which is then held between the smallest and
        // largest overview. The last min covers an area lower than the smallest overview.
        auto height = nearest ((double) overviewShare * mainAreaHeight);
        height = height < PaneEdge::minOverviewHeight ? PaneEdge::minOverviewHeight
                                                      : std::min (height, PaneEdge::largestOverview (mainAreaHeight));
        return std::min (height, mainAreaHeight);
    }

    void DocumentEditor::resized()
    {
        // Read before any part is placed, since laying out may change the timeline's width. A
        // width of 1 or less is taken to mean that no layout has happened yet.
        const auto firstLayout = timeline.width <= 1;
        const auto w = getWidth();
        const auto h = getHeight();

        auto main = getLocalBounds();
        auto strip = main.removeFromBottom (std::min (h, stripHeight));
        auto f = main.getHeight();

        // The Inspector on the right, its edge centred on its left side.
        auto o = w;
        inspectorEdge.setVisible (inspector.isVisible());
        if (inspector.isVisible())
        {
            const auto width = std::min (w, getInspectorWidth());
            inspector.setBounds (w - width, 0, width, f);
            // The edge is 6 pixels wide, 3 on each side of the border, and goes to the front
            // because it overlaps the Inspector.
            inspectorEdge.setBounds (w - width - 3, 0, 6, f);
            inspectorEdge.toFront (false);
            o = w - width;
        }

        // The status strip across the whole width.
        strip.removeFromLeft (4);
        // Parts are cut off in order of importance: the view buttons first, then the Inspector
        // buttons, and the selection readout last. In a narrow window the readout is therefore the
        // first to lose its space.
        viewButtons.setBounds (strip.removeFromLeft (std::min (strip.getWidth(), viewButtons.getIdealWidth())));
        strip.removeFromLeft (6);
        strip.removeFromRight (6);
        inspectorButtons.setBounds (strip.removeFromRight (std::min (strip.getWidth(), inspectorButtons.getIdealWidth())));
        strip.removeFromRight (12);
        strip.removeFromLeft (4);
        levelLabel.setBounds (strip.removeFromLeft (std::min (strip.getWidth(), 100)));
        rateLabel.setBounds (strip.removeFromLeft (std::min (strip.getWidth(), textWidth (rateLabel))));
        statusLabel.setBounds (strip.removeFromLeft (std::min (strip.getWidth(), textWidth (statusLabel))));
        strip.removeFromLeft (24);
        const auto units = strip.removeFromLeft (std::min (strip.getWidth(), unitsButton.getIdealWidth()));
        unitsButton.setBounds (units.getX(), units.getY() + 3, units.getWidth(), std::max (units.getHeight() - 6, 0));
        strip.removeFromLeft (6);
        // The rest of the strip, whatever the readout shows: a bounds change asks the X server
        // whether the window is minimised, a round trip at every edit and selection.
        selectionReadout.setBounds (strip);

        // Kept before the overview is taken off, because f shrinks below.
        mainHeight = f;
        // 210 is the header width of 176 plus the amplitude scale of 34, both cut off the lanes
        // further down. Overview, ruler and annotation lanes thus start at the same x as the
        // waveform.
        const auto inset = trackHeaders.isVisible() ? 210 : 34;
        const auto left = std::min (o, inset);
        auto top = 0;

        overviewEdge.setVisible (overview.isVisible());
        if (overview.isVisible())
        {
            const auto height = getOverviewHeight (f);
            overview.setBounds (inset, top + 2, std::max (o - inset, 0), std::max (height - 4, 0));
            overviewEdge.setBounds (0, top + height - 3, o, 6);
            overviewEdge.toFront (false);
            top += height;
            f -= height;
        }

        // Ruler, scroll bar and lanes each take at most what is left, so no height goes negative.
        // A height of 600 leaves 564 between ruler and scroll bar, and a height of 30 leaves a
        // scroll bar of 8 and nothing between.
        const auto rulerHeight = std::min (f, 22);
        tracksButton.setBounds (6, top + rulerHeight / 2 - 10, 22, 20);
        ruler.setBounds (left, top, std::max (o - left, 0), rulerHeight);

        const auto scrollHeight = std::min (f - rulerHeight, 14);
        scrollBar.setBounds (left, top + f - scrollHeight, std::max (o - left, 0), scrollHeight);
        const auto between = f - rulerHeight - scrollHeight;

        const auto lanesHeight = std::min (between, annotationLanes.getPreferredHeight());
        annotationLanes.setBounds (left, top + rulerHeight + between - lanesHeight, std::max (o - left, 0), lanesHeight);
        layoutTranscriptNudge (annotationLanes.getBounds());

        juce::Rectangle<int> lanes (0, top + rulerHeight, o, between - lanesHeight);
        if (trackHeaders.isVisible())
            trackHeaders.setBounds (lanes.removeFromLeft (std::min (o, 176)));
        amplitudeScale.setBounds (lanes.removeFromLeft (std::min (lanes.getWidth(), 34)));
        waveform.setBounds (lanes);

        // Measured with the waveform at full width. Storing the result here also keeps
        // updateTrackScroll at the end from asking for another layout.
        trackScrollerShown = waveform.getMaxTrackScroll() > 0;
        if (trackScrollerShown && trackScroller != nullptr)
        {
            auto area = lanes;
            const auto scroller = area.removeFromRight (std::min (area.getWidth(), 12));
            waveform.setBounds (area);
            const auto tracks = waveform.getTracksArea();
            // The tracks area is relative to the waveform, so the waveform's own y is added.
            trackScroller->setBounds (scroller.getX(), waveform.getY() + tracks.getY(), scroller.getWidth(),
                                      std::max (tracks.getHeight(), 0));
        }

        // Only the first layout shows the whole audio. Later ones keep the user's view.
        if (firstLayout)
            timeline.showRange ({ 0, std::max<int64> (document->getState()->audio.getLength(), 0) });

        updateScrollBar();
        updateTrackScroll();
    }

    void DocumentEditor::updateScrollBar()
    {
        const auto length = document->getState()->audio.getLength();
        // Audio shorter than two samples still gets a limit of 1, so the range isn't empty.
        scrollBar.setRangeLimits (0.0, length < 2 ? 1.0 : (double) length, juce::dontSendNotification);
        scrollBar.setCurrentRange (timeline.viewStart, timeline.samplesPerPixel * timeline.width, juce::dontSendNotification);
    }

    void DocumentEditor::updateTrackScroll()
    {
        const auto largest = waveform.getMaxTrackScroll();
        if (timeline.trackScroll > largest)
        {
            const auto old = timeline.trackScroll;
            // The largest scroll can be below zero when everything fits, hence the max. Listeners
            // are told only if the position really moved, not when it was 0 already.
            timeline.trackScroll = std::max (largest, 0);
            if (old != 0)
                timeline.sendChangeMessage();
        }

        // resized() updates the flag and calls this method again, so the nested call has done the
        // rest by the time it returns.
        if (trackScrollerShown != (largest > 0))
        {
            resized();
            return;
        }

        if (trackScroller != nullptr)
        {
            const auto area = waveform.getTracksArea().getHeight();
            // Both values stay at 1 or more, because total is a divisor in getThumbHeight. An area
            // of 300 with 200 to scroll gives a total of 500 and 300 visible.
            trackScroller->total = largest + area < 2 ? 1 : largest + area;
            trackScroller->visible = area <= 0 ? 1 : std::min (trackScroller->total, area);
            trackScroller->repaint();
            trackScroller->setVisible (trackScrollerShown);
        }

        // Headers are laid out again only when the scroll position differs from the one they were
        // last placed for.
        if (timeline.trackScroll != lastTrackScroll)
        {
            lastTrackScroll = timeline.trackScroll;
            trackHeaders.resized();
        }
    }

    //==============================================================================
    DocumentEditor::TrackScroller::TrackScroller (TimelineView& t) : timeline (t) {}

    float DocumentEditor::TrackScroller::getThumbHeight() const
    {
        const auto h = (float) getHeight();
        // With 300 of 500 visible in a scroller 300 high, the thumb is 180. It is at least 12 so
        // that it can be grabbed, but never higher than the scroller.
        return std::min (std::max (h * (float) visible / (float) total, 12.0f), h);
    }

    float DocumentEditor::TrackScroller::getThumbTop() const
    {
        const auto range = total - visible;
        // In the same case a scroll of 100 out of 200 puts the thumb at 60, half of the 120 free
        // pixels. The max avoids a division by zero when everything is visible.
        return ((float) getHeight() - getThumbHeight()) * (float) timeline.trackScroll / (float) std::max (range, 1);
    }

    void DocumentEditor::TrackScroller::scrollTo (int scroll)
    {
        // Limits the position for both callers, so paging and dragging may pass values beyond
        // either end.
        scroll = juce::jlimit (0, std::max (total - visible, 0), scroll);
        if (scroll != timeline.trackScroll)
        {
            timeline.trackScroll = scroll;
            timeline.sendChangeMessage();
        }
        repaint();
    }

    void DocumentEditor::TrackScroller::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        auto colour = juce::Colour (0xff5a6378);
        if (isMouseOverOrDragging())
            colour = colour.brighter (0.3f);
        g.setColour (colour);
        const auto th = getThumbHeight();
        const auto w = (float) getWidth() - 4.0f;
        g.fillRoundedRectangle (2.0f, getThumbTop(), w, th, std::min (th, w) * 0.5f);
    }

    void DocumentEditor::TrackScroller::mouseDown (const juce::MouseEvent& e)
    {
        const auto ty = getThumbTop();
        const auto th = getThumbHeight();
        const auto mx = e.position.x, my = e.position.y;
        // The 2 pixel margins match the thumb as painted. A press on it remembers where it was
        // grabbed so that it doesn't jump, and a press elsewhere moves one visible height up or
        // down.
        if (mx >= 2.0f && mx < (float) getWidth() - 2.0f && ty <= my && my < ty + th)
        {
            dragOffset = my - ty;
            dragging = true;
            return;
        }
        dragging = false;
        scrollTo (timeline.trackScroll + (my < ty ? -visible : visible));
    }

    void DocumentEditor::TrackScroller::mouseDrag (const juce::MouseEvent& e)
    {
        if (! dragging)
            return;
        const auto free = (float) getHeight() - getThumbHeight();
        // The inverse of getThumbTop: a thumb dragged to 60 of 120 free pixels gives 100 out of
        // 200. With no free space there is nothing to scroll and nothing to divide by.
        if (free > 0.0f)
            scrollTo (nearest ((e.position.y - dragOffset) / free * (float) (total - visible)));
    }
}
