/*
 * Lays out and paints the waveform view and decides how much of it to repaint. Layout follows from
 * the document's state, the marker lane's height and the shared timeline, which maps sample
 * positions to pixels. Changes of the document, the timeline or the options repaint the whole
 * view, while the playhead, the scrub line, the heard chord and the cursor box remember what was
 * last shown and repaint just their own strips. paint then draws from one state of the document,
 * layer by layer, with the lines for scrubbing and playing on top.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"
#include "audio/Transport.h"
#include "views/WaveformDrawing.h"
#include "views/WaveformOverlays.h"

#include <cmath>

namespace varn
{
    // displayRefresh calls repaintPlayhead for as long as the view lives; the other updates come
    // through the listeners registered here. Being opaque, the view has to fill its whole bounds
    // in paint.
    WaveformView::WaveformView (AppContext& c, Document& d, TimelineView& t)
        : context (c), document (d), timeline (t), displayRefresh (this, [this] { repaintPlayhead(); })
    {
        setOpaque (true);
        setWantsKeyboardFocus (false);
        setMouseCursor (getSelectCursor());
        document.addListener (this);
        timeline.addChangeListener (this);
        context.timeUnitChanged.addChangeListener (this);
        context.optionsChanged.addChangeListener (this);
    }

    WaveformView::~WaveformView()
    {
        // Each registration of the constructor is undone here, since the document, the timeline
        // and the context would otherwise keep calling a deleted view.
        context.timeUnitChanged.removeChangeListener (this);
        context.optionsChanged.removeChangeListener (this);
        timeline.removeChangeListener (this);
        document.removeListener (this);
    }

    //==============================================================================
    bool WaveformView::hasChordRow() const
    {
        if (! chordsShown)
            return false;
        // Kept in a local because annotations refers into this state, which has to stay alive
        // until the return.
        const auto annotationsState = document.getState();
        const auto& annotations = annotationsState->annotations;
        return annotations.findLane (AnnotationLane::Kind::chords, 0) != nullptr
               || annotations.findLane (AnnotationLane::Kind::keys, 0) != nullptr;
    }

    int WaveformView::getMarkerLaneHeight() const
    {
        return hasChordRow() ? LaneLayout::markerLaneWithChords : LaneLayout::markerLaneHeight;
    }

    juce::Rectangle<int> WaveformView::getLanesArea() const
    {
        return getLocalBounds().withTrimmedTop (std::min (getMarkerLaneHeight(), getHeight()));
    }

    juce::Rectangle<int> WaveformView::getTracksArea() const
    {
        // The qualifier is needed: the member of the same name hides the free function.
        return varn::getTracksArea (*document.getState(), getLanesArea());
    }

    std::vector<TrackLane> WaveformView::layoutLanes (const DocumentState& state) const
    {
        return layoutTrackLanes (state, getLanesArea(), timeline.trackScroll);
    }

    int WaveformView::getMaxTrackScroll() const
    {
        const auto state = document.getState();
        const auto lanesArea = getLanesArea();
        // Tracks 500 pixels high in an area of 300 can scroll by 200; tracks that fit cannot
        // scroll.
        return std::max (getTracksHeight (*state, lanesArea) - varn::getTracksArea (*state, lanesArea).getHeight(), 0);
    }

    juce::int64 WaveformView::xToPosition (float x) const
    {
        // At 100 samples per pixel and a view start of 1000, x 2.5 gives 1250. The result may
        // equal the length, one past the last sample, so that the end of the document can be
        // reached too; a caller that reads a sample there must check.
        const auto p = (juce::int64) std::round ((double) x * timeline.samplesPerPixel + timeline.viewStart);
        return juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, document.getState()->audio.getLength()), p);
    }

    //==============================================================================
    void WaveformView::setChordsShown (bool shown)
    {
        if (chordsShown == shown)
            return;
        chordsShown = shown;
        // The chord row changes the marker lane's height and so moves the lanes below; repainting
        // the row alone would not do.
        repaint();
    }

    void WaveformView::setProblems (std::vector<Problem> newProblems)
    {
        if (newProblems == problems)
            return;
        problems = std::move (newProblems);
        repaint();
    }

    // Takes the position being heard, or none to clear the chord. Positions move on constantly but
    // chords seldom change, so the row is repainted only when the chord's range differs from the
    // last one.
    void WaveformView::setHeardPosition (std::optional<juce::int64> position)
    {
        heardPosition = position;
        const auto state = document.getState();
        const auto heard = position && hasChordRow() ? WaveformOverlays::findChordAt (*state, *position) : std::nullopt;
        if (heard == heardChord)
            return;

        heardChord = heard;
        repaintChordRow();
    }

    void WaveformView::repaintChordRow()
    {
        repaint (0, WaveformOverlays::chordRowTop, getWidth(), WaveformOverlays::chordRowHeight);
    }

    //==============================================================================
    void WaveformView::showFound (std::vector<Range> ranges, bool startsOnly)
    {
        foundRanges = std::move (ranges);
        foundStartsOnly = startsOnly;
        repaint();
    }

    std::vector<Problem> WaveformView::getProblemsIn (const TrackLane& lane) const
    {
        return lane.sourceId == 0 && context.options.showProblemsLane ? problems : std::vector<Problem>();
    }

    bool WaveformView::isInChordRow (juce::Point<float> point) const
    {
        return hasChordRow() && point.y >= (float) WaveformOverlays::chordRowTop
               && point.y < (float) (WaveformOverlays::chordRowTop + WaveformOverlays::chordRowHeight);
    }

    const Annotation* WaveformView::findChordAt (juce::Point<float> point) const
    {
        if (! isInChordRow (point))
            return nullptr;

        // Cut off rather than rounded, and not limited to the document as in xToPosition. Ranges
        // exclude their end: of two chords 100 to 200 and 200 to 300, position 200 belongs to the
        // second.
        const auto p = (juce::int64) ((double) point.x * timeline.samplesPerPixel + timeline.viewStart);
        if (const auto* chords = WaveformOverlays::getChordsLane (*document.getState()))
            for (const auto& item : chords->items)
                if (item.range.getStart() <= p && p < item.range.getEnd())
                    return &item;

        return nullptr;
    }

    void WaveformView::moveCursorInfo (std::optional<juce::Point<float>> point, bool showSelection)
    {
        const bool shown = point.has_value() && context.options.showCursorInfo;
        // While the box is hidden, a different point is no change; it counts only when the box
        // shows.
        if (shown == cursorInfoShown && showSelection == cursorShowsSelection && (! shown || *point == cursorPoint))
            return;

        // These fields must be set before getCursorInfo is called below, which reads them and
        // returns no lines while the box is hidden.
        cursorInfoShown = shown;
        cursorShowsSelection = showSelection;
        if (shown)
            cursorPoint = *point;

        // The old place has to be repainted before the box is overwritten, or its picture would
        // stay behind.
        repaint (cursorInfoBox);
        cursorInfoBox = {};

        if (shown)
        {
            cursorInfoBox = WaveformOverlays::placeCursorInfo (cursorPoint, getCursorInfo(), getWidth());
            repaint (cursorInfoBox);
        }
    }

    std::vector<WaveformView::CursorLine> WaveformView::getCursorInfo() const
    {
        if (! cursorInfoShown)
            return {};

        const auto& options = context.options;
        const WaveformOverlays::CursorInfoSource source { document, xToPosition (cursorPoint.x), cursorShowsSelection,
                                                          context.timeUnit, options.showTranscriptLane,
                                                          options.showProblemsLane, &problems, timeline.samplesPerPixel };
        return WaveformOverlays::getCursorInfo (source);
    }

    //==============================================================================
    void WaveformView::resized()
    {
        timeline.setWidth (getWidth());
    }

    void WaveformView::documentChanged (Document&)
    {
        // The timeline gets the new length before the repaint, so that the view is drawn with the
        // range that fits the document.
        timeline.setDocumentLength (document.getState()->audio.getLength());
        repaint();
    }

    void WaveformView::selectionChanged (Document&)
    {
        repaint();
    }

    void WaveformView::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        repaint();
        // The time line or the options moved under a resting pointer: what a press would do changed.
        if (isMouseOver() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            updateMouseCursor (getMouseXYRelative().toFloat());
    }

    void WaveformView::timerCallback()
    {
        // Runs only while a paint drew overviews that are still being built.
        if (overviewsPending)
            repaint();
        else
            stopTimer();
    }

    void WaveformView::repaintPlayhead()
    {
        const auto* transport = context.transport.get();
        // The document itself, or a process preview of it.
        const auto heard = transport != nullptr ? transport->getShownPosition (document) : std::nullopt;

        if (scrubbing)
        {
            // Whole pixels, so that smaller moves cost no repaint: at 100 samples per pixel and
            // view start 0, positions 1200 to 1299 all give x 12.
            const auto x = (float) std::floor (((double) scrubPosition - timeline.viewStart) / timeline.samplesPerPixel);
            if (x != scrubX)
            {
                // The old strip is marked before scrubX changes, then the new one, each two pixels
                // wider than the line's x on either side.
                repaint ((int) scrubX - 2, 0, 5, getHeight());
                scrubX = x;
                repaint ((int) x - 2, 0, 5, getHeight());
            }
        }

        // Only a line that moved is repainted: where it was and where it is.
        auto x = -1.0f;
        if (heard)
        {
            // Following may scroll the timeline, so x is worked out only afterwards. With nothing
            // heard it stays at -1, which stands for no line, as does a position left of the view.
            timeline.followPlayback (*heard, context.options.scrollDuringPlay);
            x = (float) std::floor (((double) *heard - timeline.viewStart) / timeline.samplesPerPixel);
        }
        if (x == playheadX)
            return;
        if (playheadX >= 0.0f)
            repaint ((int) playheadX - 1, 0, 4, getHeight());
        playheadX = x;
        if (x >= 0.0f)
            repaint ((int) x - 1, 0, 4, getHeight());
    }

    //==============================================================================
    void WaveformView::paint (juce::Graphics& g)
    {
        // Held for the whole paint, because the scene and the lanes are built on this state and a
        // second getState could return another one.
        const auto current = document.getState();
        // A block drag draws the document as the drag would leave it.
        const auto state = blockDrag && blockDrag->preview != nullptr ? blockDrag->preview : current;
        const auto mixer = document.getMixer()->snapshot();
        const auto lanes = layoutLanes (*state);

        WaveformDrawing::Scene scene { *state, *current, mixer, lanes, timeline, getLocalBounds() };
        scene.markerLaneHeight = getMarkerLaneHeight();
        scene.problemsOf = [this] (const TrackLane& lane) { return getProblemsIn (lane); };
        // Declared outside the block below because the scene keeps pointers to both, which
        // paintLanes reads later.
        std::vector<float> drawn;
        WaveformDrawing::SampleOverride pencil;
        // Only sample strokes go in here, as values in a row from the first position on; envelope
        // strokes have no samples to replace.
        if (pencilStroke && ! pencilStroke->envelopeLane && ! pencilStroke->points.empty())
        {
            for (const auto& [position, value] : pencilStroke->points)
                drawn.push_back (value);
            pencil = { pencilStroke->source, pencilStroke->channel, pencilStroke->points.begin()->first, &drawn };
            scene.pencil = &pencil;
        }

        overviewsPending = WaveformDrawing::paintLanes (g, scene, buffers);
        // Polls about every 67 ms until a paint finds the overviews complete, after which
        // timerCallback stops the timer. Starting it again while it runs would put off the next
        // tick.
        if (overviewsPending && ! isTimerRunning())
            startTimerHz (15);
        // The order sets what covers what: blocks, selection and envelopes lie over the waveforms,
        // then markers, found ranges and chords, and the cursor box above those.
        paintBlocks (g, lanes);
        WaveformDrawing::paintSelection (g, scene, document);
        paintEnvelopes (g, *state);

        const WaveformOverlays::LabelStyle style { context.options.showMarkerTimes, state->audio.getSampleRate(), context.timeUnit };
        WaveformOverlays::paintMarkers (g, getShownMarkers (*state), timeline, getWidth(), getHeight(), style);
        WaveformOverlays::paintFound (g, foundRanges, foundStartsOnly, timeline, getHeight());
        if (hasChordRow())
        {
            const auto pitch = context.transport != nullptr ? context.transport->getPitch() : 0.0;
            WaveformOverlays::paintChords (g, *state, heardChord, WaveformOverlays::semitonesOf (pitch), timeline, getWidth());
        }

        if (cursorInfoShown)
            WaveformOverlays::paintCursorInfo (g, cursorInfoBox, getCursorInfo());

        if (scrubbing)
            WaveformDrawing::paintScrubLine (g, scrubX, getHeight());

        const auto* transport = context.transport.get();
        // playheadX comes from repaintPlayhead and is negative without a line; the transport must
        // also be showing this very document.
        if (transport != nullptr && transport->getShownDocument() == &document && playheadX >= 0.0f)
            WaveformDrawing::paintPlayhead (g, playheadX, getHeight());
    }
}
