/*
 * Finds markers, regions and loop edges under the mouse, shows them while they are dragged, and
 * stores the outcome. The find methods turn positions into pixels, or the mouse into a position,
 * and report what was hit. During a drag the document stays as it was: getShownMarkers lays
 * draggedMarker, draggedEdge or groupDrag over a copy of the list. The finish methods clear that
 * state and write to the document if something really changed. Editing goes to a callback when one
 * is set, otherwise to a dialog.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/Snap.h"
#include "controls/dialogs/MarkerForms.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        constexpr float markerLane = 18.0f;
        constexpr float markerGrip = 6.0f;     // strictly closer
        constexpr float edgeGrip = 5.0f;       // inclusive
        constexpr float edgeLaneWithoutChords = 22.0f;
    }

    // Returns the id of the nearest marker, or 0 for none, so 0 cannot serve as a marker id. At
    // equal distance the earlier marker in the list wins.
    int WaveformView::findMarkerAt (juce::Point<float> point) const
    {
        if (point.y > markerLane)
            return 0;
        int found = 0;
        float best = markerGrip;
        for (const auto& marker : document.getState()->markers.markers)
        {
            const auto distance = std::abs ((float) (((double) marker.position - timeline.viewStart) / timeline.samplesPerPixel) - point.x);
            if (distance < best)
            {
                best = distance;
                found = marker.id;
            }
        }
        return found;
    }

    // Returns 0 when no region is hit. The start belongs to a region and the end does not: with
    // regions 0–100 and 100–200, position 100 hits the second.
    int WaveformView::findRegionAt (juce::Point<float> point) const
    {
        if (point.y > markerLane)
            return 0;
        // Regions are painted in list order, so the last one under the point is the bar on top:
        // a region nested in a longer one (a chorus inside a whole-song section) stays reachable.
        const auto t = (double) point.x * timeline.samplesPerPixel + timeline.viewStart;
        const auto regionsState = document.getState();
        const auto& regions = regionsState->markers.regions;
        for (auto region = regions.rbegin(); region != regions.rend(); ++region)
            if ((double) region->range.getStart() <= t && t < (double) region->range.getEnd())
                return region->id;
        return 0;
    }

    // Reports the edge as a kind: 1 and 2 are a region's start and end, 3 and 4 the loop's, and 0
    // is no hit. The first match wins, not the nearest, so the loop comes before regions and a
    // start before an end when both are in reach.
    WaveformView::EdgeHit WaveformView::findEdgeAt (juce::Point<float> point) const
    {
        if (point.y > (hasChordRow() ? markerLane : edgeLaneWithoutChords))
            return {};

        auto near = [&] (int64 p)
        {
            return std::abs ((float) (((double) p - timeline.viewStart) / timeline.samplesPerPixel) - point.x) <= edgeGrip;
        };
        const auto markersState = document.getState();
        const auto& markers = markersState->markers;
        if (markers.loop)
        {
            if (near (markers.loop->range.getStart()))
                return { 3, 0, markers.loop->range.getStart() };
            if (near (markers.loop->range.getEnd()))
                return { 4, 0, markers.loop->range.getEnd() };
        }
        for (const auto& region : markers.regions)
        {
            if (near (region.range.getStart()))
                return { 1, region.id, region.range.getStart() };
            if (near (region.range.getEnd()))
                return { 2, region.id, region.range.getEnd() };
        }
        return {};
    }

    // Finds the item by which a group of markers can be dragged, and returns the position of the
    // part that was grabbed. Markers are tried first, then edges, then region bars; one that lies
    // outside the selection falls through to the next test.
    std::optional<int64> WaveformView::findGroupItemAt (juce::Point<float> point) const
    {
        const auto selection = document.getSelection();
        if (selection.isEmpty() || point.y > edgeLaneWithoutChords)
            return std::nullopt;

        // Both ends of the selection count as inside.
        auto inside = [&] (int64 p) { return p >= 0 && p >= selection.getStart() && p <= selection.getEnd(); };
        const auto markersState = document.getState();
        const auto& markers = markersState->markers;

        if (point.y <= markerLane)
            if (const auto id = findMarkerAt (point); id != 0)
                if (const auto* marker = markers.findMarker (id); marker != nullptr && inside (marker->position))
                    return marker->position;

        // An edge counts by the start of its loop or region, even when the end was grabbed. With a
        // selection of 100–200, a region 150–400 can be dragged by its end at 400, but a region
        // 50–150 cannot be dragged at all.
        const auto edge = findEdgeAt (point);
        if (edge.kind >= 3 && markers.loop && inside (markers.loop->range.getStart()))
            return edge.position;
        if (edge.kind == 1 || edge.kind == 2)
            if (const auto* region = markers.findRegion (edge.regionId); region != nullptr && inside (region->range.getStart()))
                return edge.position;

        if (point.y <= markerLane)
            if (const auto id = findRegionAt (point); id != 0)
                if (const auto* region = markers.findRegion (id); region != nullptr && inside (region->range.getStart()))
                    return region->range.getStart();
        return std::nullopt;
    }

    // Applies the running edge drag to a range if it is the dragged one, and returns others
    // unchanged, so callers can pass all their ranges through it.
    Range WaveformView::withEdgeDrag (Range range, bool loop, int regionId) const
    {
        const auto kind = draggedEdge.kind;
        const bool matches = loop ? (kind == 3 || kind == 4) : ((kind == 1 || kind == 2) && draggedEdge.regionId == regionId);
        if (! matches)
            return range;
        // The moving edge stops one sample before the fixed one, so the range never becomes empty
        // or reversed. For 100–200, dragging the start to 250 gives 199–200, and dragging the end
        // to 50 gives 100–101.
        if (kind == 1 || kind == 3)
            return { std::min (draggedEdgePosition, range.getEnd() - 1), range.getEnd() };
        return { range.getStart(), std::max (draggedEdgePosition, range.getStart() + 1) };
    }

    // Keeps the position within the audio, its end included, before any snapping. Shift turns
    // snapping on here, whereas in an envelope drag it holds the position.
    int64 WaveformView::dragPosition (const juce::MouseEvent& e) const
    {
        const auto state = document.getState();
        const auto p = juce::jlimit<int64> (0, state->audio.getLength(), xToPosition (e.position.x));
        if (! e.mods.isShiftDown())
            return p;
        return Snap::snap (state->audio, p, context.options.snapMode, state->tempo, state->firstBeat);
    }

    // Returns the document's list with the running drag applied. It starts from a fresh copy on
    // each call, so the group offset is the whole distance since the drag began and does not add
    // up from one paint to the next.
    MarkerList WaveformView::getShownMarkers (const DocumentState& state) const
    {
        if (draggedMarker == 0 && draggedEdge.kind == 0 && ! groupDrag)
            return state.markers;

        auto shown = state.markers;
        for (auto& marker : shown.markers)
            if (marker.id == draggedMarker)
                marker.position = draggedMarkerPosition;
        for (auto& region : shown.regions)
            region.range = withEdgeDrag (region.range, false, region.id);
        if (shown.loop)
            shown.loop->range = withEdgeDrag (shown.loop->range, true, 0);
        if (groupDrag)
            shown.nudge (groupDrag->selection, groupDrag->offset, state.audio.getLength());
        return shown;
    }

    // Does nothing without a drag. The marker is looked up again because it may have gone from the
    // document meanwhile, and an unchanged position is not written.
    void WaveformView::finishMarkerDrag()
    {
        const auto id = std::exchange (draggedMarker, 0);
        if (id == 0)
            return;
        if (const auto* marker = document.getState()->markers.findMarker (id); marker != nullptr && marker->position != draggedMarkerPosition)
            document.moveMarker (id, draggedMarkerPosition);
        repaint();
    }

    void WaveformView::finishEdgeDrag()
    {
        if (draggedEdge.kind == 0)
            return;
        const auto state = document.getState();
        const auto& markers = state->markers;
        if (draggedEdge.kind >= 3)
        {
            if (markers.loop)
            {
                // withEdgeDrag reads draggedEdge, so the range must be computed before the reset;
                // the other way round the drag would be lost. The reset still comes before the
                // document is written, so a repaint set off by the write shows the stored loop.
                const auto range = withEdgeDrag (markers.loop->range, true, 0);
                draggedEdge = {};
                if (range != markers.loop->range)
                    document.setLoop (Loop { range, markers.loop->mode }, tr ("Loop This Selection"));
            }
        }
        else if (const auto* region = markers.findRegion (draggedEdge.regionId))
        {
            // The region belongs to the document's snapshot, so a copy is changed and handed over.
            auto edited = *region;
            edited.range = withEdgeDrag (region->range, false, region->id);
            draggedEdge = {};
            if (edited.range != region->range)
                document.updateRegion (edited);
        }
        // Also ends the drag when the loop or region no longer exists and neither branch above has
        // reset it.
        draggedEdge = {};
        repaint();
    }

    // Stores the move with the same selection and offset that getShownMarkers used for the
    // preview. A drag back to its origin has offset 0 and leaves the document alone.
    void WaveformView::finishGroupDrag()
    {
        const auto drag = std::exchange (groupDrag, std::nullopt);
        if (drag && drag->offset != 0)
            document.nudgeMarkers (drag->selection, drag->offset, tr ("Move Markers"));
        repaint();
    }

    void WaveformView::editMarker (int id)
    {
        if (onShowMarker)
            return onShowMarker (id, true);

        const auto state = document.getState();
        const auto* marker = state->markers.findMarker (id);
        if (marker == nullptr)
            return;
        // The dialog can answer after this view has been deleted; the SafePointer is then null and
        // the answer is dropped.
        const juce::Component::SafePointer<WaveformView> self (this);
        showMarkerDialog (context, state->audio.getSampleRate(), state->audio.getLength(), *marker,
                          [self] (const Marker& edited)
                          {
                              if (self != nullptr)
                                  self->document.updateMarker (edited);
                          },
                          [self, id]
                          {
                              if (self != nullptr)
                                  self->document.removeMarker (id);
                          });
    }

    // Follows the same path as editMarker. The removal callback keeps the id, not the pointer into
    // this snapshot, so it acts on the document as it is when the dialog answers.
    void WaveformView::editRegion (int id)
    {
        if (onShowRegion)
            return onShowRegion (id, true);

        const auto state = document.getState();
        const auto* region = state->markers.findRegion (id);
        if (region == nullptr)
            return;
        const juce::Component::SafePointer<WaveformView> self (this);
        showRegionDialog (context, state->audio.getSampleRate(), state->audio.getLength(), *region,
                          [self] (const Region& edited)
                          {
                              if (self != nullptr)
                                  self->document.updateRegion (edited);
                          },
                          [self, id]
                          {
                              if (self != nullptr)
                                  self->document.removeRegion (id);
                          });
    }
}
