/*
 * Turns presses, drags and releases on the waveform into selections, scrubbing, lane choices and
 * moves of markers, edges, blocks and automation. A press is tested against the possible gestures
 * in a fixed order; the first that matches records itself in a member and returns, and the drag
 * and release handlers read those members to carry on the same gesture. A plain selection is what
 * remains when nothing else claims the press. Its range follows the raw pointer during the drag
 * and is snapped on release, measured from the shared anchor, which is the end that stays put. The
 * transport is told that the selection has settled after that.
 */
#include "views/WaveformView.h"

#include "analysis/ChordRecognizer.h"
#include "app/AppContext.h"
#include "app/ChordAudition.h"
#include "app/UsageStats.h"
#include "audio/Transport.h"
#include "document/Snap.h"
#include "controls/RightClickMenu.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        // In pixels. A press that wanders less than this stays a click, so a shaky hand does not
        // turn a caret into a tiny selection.
        constexpr int startDistance = 4;
        constexpr int pencilTool = 1, moveTool = 2;
        // A press this soon after the menu has closed is dropped with its whole gesture, so that
        // dismissing the menu does not also move the selection.
        constexpr juce::uint32 menuQuietMs = 300;

        // On Linux JUCE has one flag for Ctrl and Command, so "Command" is Ctrl and "Option" Alt.
        bool command (juce::ModifierKeys m)     { return m.isCommandDown(); }
        bool option (juce::ModifierKeys m)      { return m.isAltDown(); }
        bool optionOnly (juce::ModifierKeys m)  { return option (m) && ! command (m); }
        // Alt is excluded because Ctrl and Alt together already mean "snap this once" in
        // snapped().
        bool toBoundary (juce::ModifierKeys m)  { return m.isShiftDown() && command (m) && ! option (m); }
        // The scrub of a Control-drag: a middle-button drag here, where Control is Command.
        bool scrubs (const juce::MouseEvent& e) { return e.mods.isMiddleButtonDown(); }

        // Mono or stereo audio with no added tracks has no lane to choose by clicking; the two
        // sides of a stereo pair are handled by findStereoSide instead.
        bool hasLaneChoice (const DocumentState& state)
        {
            return ! state.tracks.empty() || state.audio.getNumChannels() >= 3;
        }
    }

    //==============================================================================
    Range WaveformView::extendedTo (Range range, int64 position)
    {
        // Keeps the end farther from the position and moves the nearer one, so a position inside
        // the range shrinks it. With 100 to 200, position 130 gives 130 to 200 and position 250
        // gives 100 to 250. At equal distances, as for 150, the end stays and the result is 150 to
        // 200.
        const auto a = std::abs (position - range.getStart()) > std::abs (position - range.getEnd()) ? range.getStart()
                                                                                                    : range.getEnd();
        return { std::min (position, a), std::max (position, a) };
    }

    int64 WaveformView::snapped (int64 position, juce::ModifierKeys modifiers) const
    {
        // With automatic snapping off, Ctrl and Alt held together still snap. With it on, the
        // modifiers change nothing here.
        if (! context.options.autoSnap && ! (option (modifiers) && command (modifiers)))
            return position;
        const auto state = document.getState();
        return Snap::snap (state->audio, position, context.options.snapMode, state->tempo, state->firstBeat);
    }

    int64 WaveformView::clickPosition (float x, juce::ModifierKeys modifiers, Range range, bool snap) const
    {
        // The range matters just for the marker search, where it decides which side of it may be
        // chosen. Both mouse handlers pass false for snap, because snapping waits for the release.
        const auto p = xToPosition (x);
        if (toBoundary (modifiers))
            return nearestMarker (p, range);
        return snap ? snapped (p, modifiers) : p;
    }

    int64 WaveformView::nearestMarker (int64 p, Range range) const
    {
        const auto state = document.getState();
        // The two ends of the audio count as markers too, so a file without markers still has
        // something to jump to.
        auto candidates = state->markers.getAllPositions();
        candidates.push_back (0);
        candidates.push_back (state->audio.getLength());

        std::optional<int64> best;
        for (auto c : candidates)
        {
            // Past one end of the range, candidates on that same side alone count, so extending
            // never jumps backwards. With a range of 100 to 200, p at 210 and markers at 190 and
            // 400, the answer is 400 although 190 is nearer.
            const auto counts = p > range.getEnd() ? c > range.getEnd() : p < range.getStart() ? c < range.getStart() : true;
            if (counts && (! best || std::abs (c - p) < std::abs (*best - p)))
                best = c;
        }
        // Nothing qualifies when, for example, the range already reaches the end of the audio and
        // p lies beyond it; p is then returned as it is.
        return best.value_or (p);
    }

    void WaveformView::selectBetweenMarkers (int64 p)
    {
        int64 start = 0;
        auto end = document.getState()->audio.getLength();
        // Stops at the first position past p, so it relies on the positions coming in rising
        // order. With markers at 100 and 300 in 500 samples, p at 50 selects 0 to 100, and p
        // exactly on 300 selects 300 to 500.
        for (auto position : document.getState()->markers.getAllPositions())
        {
            if (position <= p)
                start = position;
            else
            {
                end = position;
                break;
            }
        }
        // A marker beyond the end of the audio could put start after end; the range is then empty
        // instead of reversed.
        document.setSelection ({ start, std::max (start, end) });
    }

    void WaveformView::snapSelectionDrag()
    {
        // Taking the record and resetting it in one step means a drag is snapped once at most.
        const auto drag = std::exchange (selectionDrag, SelectionDrag());
        if (! drag.active)
            return;

        // The anchor must still be one end of the selection. If something else has changed the
        // selection since, neither end matches and it is left alone.
        const auto selection = document.getSelection();
        const bool endMoves = anchor == selection.getStart();
        if (! endMoves && anchor != selection.getEnd())
            return;

        // After a Shift press the anchor is an end of the earlier selection, which the user did
        // not place now, so it keeps its exact position.
        auto a = drag.snapAnchor ? snapped (anchor, drag.modifiers) : anchor;
        auto moving = endMoves ? selection.getEnd() : selection.getStart();
        // A click leaves an empty selection, and both ends must move together to keep it a caret.
        // An end that was put on a marker is not snapped again, as that could pull it off the
        // marker.
        if (selection.isEmpty())
            moving = a;
        else if (! drag.toMarker)
            moving = snapped (moving, drag.modifiers);

        // Snapping can carry one end past the other, so the range is ordered again before it is
        // set.
        anchor = a;
        const Range result (std::min (a, moving), std::max (a, moving));
        if (result != selection)
            document.setSelection (result);
    }

    void WaveformView::beginScrub (float x)
    {
        scrubbing = true;
        // Kept so that a Shift scrub extends from the selection as it was at the press, not from
        // the one the last drag event left.
        selectionAtScrubStart = document.getSelection();
        scrubPosition = xToPosition (x);
        // Computed from the sample position, not from the mouse, so the line stands on a whole
        // pixel of the current view. With the view starting at 1000 and 100 samples per pixel,
        // position 1250 gives 2.5 and so column 2.
        scrubX = (float) std::floor (((double) scrubPosition - timeline.viewStart) / timeline.samplesPerPixel);
        if (context.transport != nullptr)
            context.transport->startScrub (document, scrubPosition, context.options.scrubMs);
        setMouseCursor (getSelectCursor());
        repaint();
    }

    //==============================================================================
    std::optional<WaveformView::StereoPick> WaveformView::findStereoSide (const std::vector<StereoLane>& lanes,
                                                                          juce::Point<float> point, std::optional<int> source)
    {
        // A press passes no source and takes that of the lane under the pointer. A drag passes the
        // source it began with, so crossing into another track's lanes does not switch tracks.
        if (! source)
            for (const auto& lane : lanes)
                if (lane.bounds.toFloat().contains (point))
                    source = lane.source;
        if (! source)
            return {};

        int count = 0;
        const StereoLane* left = nullptr;
        const StereoLane* right = nullptr;
        for (const auto& lane : lanes)
        {
            if (lane.source != *source)
                continue;
            ++count;
            if (lane.channel == 0)
                left = &lane;
            else
                right = &lane;
        }
        // Sides exist for exactly two lanes, one of them channel 0. The count matters because with
        // three or more channels "right" would merely hold the last lane seen.
        if (count != 2 || left == nullptr || right == nullptr)
            return {};

        // The middles of the two lanes divide the height into left, both and right. With lanes at
        // 40 to 140 and 140 to 240 the middles are 90 and 190: y 60 picks channel 0, y 150 both, y
        // 200 channel 1. Both is expressed as an empty channel set.
        const auto midL = left->bounds.getY() + left->bounds.getHeight() / 2;
        const auto midR = right->bounds.getY() + right->bounds.getHeight() / 2;
        if (point.y < (float) midL)
            return StereoPick { *source, { 0 } };
        if (point.y > (float) midR)
            return StereoPick { *source, { 1 } };
        return StereoPick { *source, {} };
    }

    std::optional<WaveformView::StereoPick> WaveformView::findStereoSideAt (juce::Point<float> point, std::optional<int> source) const
    {
        // Outside the tracks there is no pick, so a drag that leaves the area keeps the side it
        // had.
        if (! getTracksArea().toFloat().contains (point))
            return {};
        std::vector<StereoLane> lanes;
        for (const auto& lane : layoutLanes (*document.getState()))
            lanes.push_back ({ lane.sourceId, lane.channel, lane.bounds });
        return findStereoSide (lanes, point, source);
    }

    void WaveformView::selectStereoSide (const StereoPick& pick)
    {
        // An empty pick means the whole pair. It clears a channel choice just when that choice
        // belongs to the same source, so another source's channels stay selected.
        if (pick.channels.empty())
        {
            if (! document.getSelectedChannels().empty() && document.getChannelSource() == pick.source)
                document.setSelectedChannels ({}, pick.source);
            return;
        }
        if (document.getSelectedChannels() == pick.channels && document.getChannelSource() == pick.source)
            return;
        document.setSelectedChannels (pick.channels, pick.source);
    }

    //==============================================================================
    void WaveformView::mouseDown (const juce::MouseEvent& e)
    {
        // Cleared here as well as on release, because an ignored gesture leaves mouseUp before it
        // reaches them.
        optionZoom = false;
        chordClick = false;
        const auto mods = e.mods;
        const auto point = e.position;

        // A press that arrives while the menu still counts as open belongs to the menu. Setting
        // ignoreGesture keeps its drag and release quiet too.
        if (menuShowing)
        {
            ignoreGesture = true;
            menuShowing = false;
            return;
        }
        ignoreGesture = juce::Time::getMillisecondCounter() - menuClosedAt < menuQuietMs;
        if (ignoreGesture)
            return;

        // Tested before the menu, the tools and the hit tests, so scrubbing can begin over a
        // marker or a block as well.
        if (scrubs (e))
        {
            beginScrub (point.x);
            return;
        }

        if (mods.isPopupMenu())
        {
            if (onAutomationMenu)
            {
                const auto lanes = getEnvelopeLanes (*document.getState());
                const auto hit = hitTestEnvelopes (lanes, point);
                // A right click on an automation point or line goes to that lane's own menu; one
                // that misses falls through to the general menu.
                if (hit.lane && (hit.point || hit.onLine))
                {
                    onAutomationMenu (lanes[*hit.lane].source);
                    return;
                }
            }
        }

        // In the chord row a right click opens no menu and continues through the tests below,
        // where it can select the chord.
        if (mods.isPopupMenu() && ! isInChordRow (point))
        {
            auto menu = makeRightClickMenu (context);
            // Leaving before menuShowing is set matters: without a menu there is no callback to
            // clear the flag, and the next press would be swallowed.
            if (menu.getNumItems() == 0)
                return;
            if (context.usageStats != nullptr && context.options.sendUsageSummaries)
                context.usageStats->count ("right-click menu");
            menuShowing = true;
            const auto screen = e.getScreenPosition();
            // The callback runs after this method has returned, when the view may already be
            // deleted, hence the weak pointer. The time it stores starts the quiet period tested
            // at the next press.
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                [weak = juce::Component::SafePointer<WaveformView> (this)] (int)
                                {
                                    if (weak == nullptr)
                                        return;
                                    weak->menuShowing = false;
                                    weak->menuClosedAt = juce::Time::getMillisecondCounter();
                                });
            return;
        }

        // Without an item under the pointer, an Alt press continues as a selection drag that zooms
        // on release.
        if (optionOnly (mods))
            if (const auto item = findGroupItemAt (point))
            {
                groupDrag = GroupDrag { document.getSelection(), *item, xToPosition (point.x), 0 };
                return;
            }

        // The marker is looked for before the edges and the regions, so it can still be grabbed
        // where it sits on one of them.
        if (point.y <= 18.0f)
            if (const auto id = findMarkerAt (point); id != 0)
            {
                draggedMarker = id;
                draggedMarkerPosition = document.getState()->markers.findMarker (id)->position;
                if (onShowMarker)
                    onShowMarker (id, false);
                return;
            }

        // Kinds 1 and 2 are the ones that carry a region to show. Testing edges before region
        // bodies lets a region be resized from its bar.
        if (const auto edge = findEdgeAt (point); edge.kind != 0)
        {
            draggedEdge = edge;
            draggedEdgePosition = edge.position;
            if (edge.kind <= 2 && onShowRegion)
                onShowRegion (edge.regionId, false);
            return;
        }

        if (point.y <= 18.0f && onShowRegion)
            if (const auto id = findRegionAt (point); id != 0)
            {
                onShowRegion (id, false);
                return;
            }

        if (isInChordRow (point))
        {
            chordClick = true;
            if (const auto* chord = findChordAt (point))
            {
                // Range and name are copied before the selection changes, so nothing below depends
                // on the chord pointer any longer.
                const auto range = chord->range;
                const auto name = chord->text;
                document.setSelection (range);
                if (context.chordAudition != nullptr && context.options.playChordOnClick)
                {
                    // The chord is transposed by the playback pitch, rounded as for the painted
                    // names, so that it sounds as it is labelled. Without a transport the pitch is
                    // 0.
                    const auto pitch = context.transport != nullptr ? context.transport->getPitch() : 0.0;
                    context.chordAudition->play (ChordRecognizer::getNotes (
                        ChordRecognizer::transpose (name, WaveformOverlays::semitonesOf (pitch))));
                }
            }
            return;
        }

        if (context.options.tool == moveTool)
            if (auto block = findBlockAt (point))
            {
                blockDrag = std::move (block);
                repaint();
                return;
            }

        if (context.options.tool == pencilTool && pencilMouseDown (e))
            return;

        if (envelopeMouseDown (e))
            return;

        // This leaves no selection drag active, and mouseDrag returns early for the same
        // modifiers, so a small movement does not spoil the selected section.
        if (command (mods) && ! mods.isShiftDown() && ! option (mods))
        {
            selectBetweenMarkers (xToPosition (point.x));
            return;
        }

        const auto state = document.getState();
        const auto tracksArea = getTracksArea().toFloat();
        const auto laneChoice = hasLaneChoice (*state);
        // Shift extends the time range and leaves the choice of tracks and channels as it is.
        if (! mods.isShiftDown())
        {
            if (getMixLaneBounds (*state, getLanesArea()).toFloat().contains (point))
                document.setSelectedTracks ({});
            else if (laneChoice && tracksArea.contains (point))
            {
                for (const auto& lane : layoutLanes (*state))
                {
                    if (! lane.bounds.toFloat().contains (point))
                        continue;
                    // A lane with a source other than 0 selects that track. Within source 0, a
                    // channel that is already chosen stays, so pressing inside a choice of several
                    // channels keeps them all; otherwise three or more channels select the one
                    // pressed, and fewer select the source as a track.
                    if (lane.sourceId != 0)
                        document.setSelectedTracks ({ lane.sourceId });
                    else if (document.getChannelSource() == 0 && document.getSelectedChannels().count (lane.channel) > 0)
                        ;
                    else if (state->audio.getNumChannels() >= 3)
                        document.setSelectedChannels ({ lane.channel }, 0);
                    else
                        document.setSelectedTracks ({ 0 });
                    break;
                }
            }
        }

        const auto pick = findStereoSideAt (point, std::nullopt);
        if (pick && ! mods.isShiftDown())
            selectStereoSide (*pick);

        // Repeats the drag event every 40 ms even while the mouse is still, which keeps the view
        // scrolling when the pointer rests beyond its edge.
        beginDragAutoRepeat (40);
        const auto selection = document.getSelection();
        const auto p = clickPosition (point.x, mods, selection, false);
        selectionDrag = SelectionDrag();
        selectionDrag.active = true;
        selectionDrag.snapAnchor = ! mods.isShiftDown();
        selectionDrag.toMarker = toBoundary (mods);
        selectionDrag.modifiers = mods;
        if (pick)
            selectionDrag.stereoSource = pick->source;
        // Taken after the lane and side choices above, so that a drag through the mix lane can
        // return to exactly what this press selected.
        if (! mods.isShiftDown() && laneChoice && tracksArea.contains (point))
        {
            selectionDrag.laneDrag = true;
            selectionDrag.tracksAtPress = document.getSelectedTracks();
            selectionDrag.channelsAtPress = document.getSelectedChannels();
            selectionDrag.channelSourceAtPress = document.getSelectedChannels().empty() ? 0 : document.getChannelSource();
        }

        if (! mods.isShiftDown())
        {
            anchor = p;
            document.setSelection ({ p, p });
        }
        else
        {
            const auto extended = extendedTo (selection, p);
            // The anchor is the end that did not move. With 100 to 200 selected, Shift at 250
            // anchors at 100, and Shift at 130 anchors at 200.
            anchor = extended.getStart() == p ? extended.getEnd() : extended.getStart();
            document.setSelection (extended);
        }
    }

    void WaveformView::mouseDrag (const juce::MouseEvent& e)
    {
        moveCursorInfo (e.position, true);
        if (ignoreGesture || chordClick)
            return;
        const auto mods = e.mods;
        const auto point = e.position;

        if (blockDrag)
        {
            blockDragTo (e);
            return;
        }

        if (scrubbing)
        {
            scrubPosition = xToPosition (juce::jlimit (0.0f, (float) getWidth(), point.x));
            scrubX = (float) std::floor (((double) scrubPosition - timeline.viewStart) / timeline.samplesPerPixel);
            if (context.transport != nullptr)
                context.transport->scrubTo (scrubPosition);
            // Starts again from the selection at the press, so releasing Shift in mid-scrub brings
            // it back. Ctrl and Alt are removed before snapping, leaving the snap option alone to
            // decide.
            auto range = selectionAtScrubStart;
            if (mods.isShiftDown())
                range = extendedTo (range, snapped (scrubPosition, mods.withoutFlags (juce::ModifierKeys::altModifier
                                                                                       | juce::ModifierKeys::commandModifier)));
            if (range != document.getSelection())
                document.setSelection (range);
            repaint();
            return;
        }

        if (draggedMarker != 0)
        {
            draggedMarkerPosition = dragPosition (e);
            repaint();
            return;
        }
        if (groupDrag)
        {
            const auto length = document.getState()->audio.getLength();
            // Moves by the distance from the press, so the item does not jump to the pointer. An
            // item at 1000 grabbed at 1040 and dragged to 1240 lands at 1200, an offset of 200.
            // The limits keep it inside the audio.
            auto p = juce::jlimit<juce::int64> (0, length, groupDrag->itemPosition + xToPosition (point.x) - groupDrag->pressPosition);
            // Here Shift snaps whatever the automatic snap option says, since snapped() is
            // bypassed.
            if (mods.isShiftDown())
            {
                const auto state = document.getState();
                p = Snap::snap (state->audio, p, context.options.snapMode, state->tempo, state->firstBeat);
            }
            groupDrag->offset = p - groupDrag->itemPosition;
            repaint();
            return;
        }
        if (draggedEdge.kind != 0)
        {
            draggedEdgePosition = dragPosition (e);
            repaint();
            return;
        }
        if (pencilStroke)
        {
            pencilDrag (point);
            return;
        }
        if (envelopeDrag)
        {
            envelopeDragTo (e);
            return;
        }

        // Once the threshold is passed it stays passed, so the drag can return close to its start
        // without sticking.
        if (selectionDrag.active && ! selectionDrag.started)
        {
            if (e.getDistanceFromDragStart() < startDistance)
                return;
            selectionDrag.started = true;
        }

        const auto width = (float) getWidth();
        const auto overshoot = point.x < 0.0f ? point.x : point.x > width ? point.x - width : 0.0f;
        // Scrolls by twice the overshoot for each event: 10 pixels past the right edge at 100
        // samples per pixel moves the view by 2000 samples. A pointer farther out scrolls faster.
        if (overshoot != 0.0f)
            timeline.setView (timeline.viewStart + 2.0 * (double) overshoot * timeline.samplesPerPixel, timeline.samplesPerPixel);

        if (command (mods) && ! mods.isShiftDown() && ! option (mods))
            return;
        // Follows the latest drag event, so Alt can be pressed or let go on the way and the last
        // state decides about the zoom.
        optionZoom = optionOnly (mods);

        const auto state = document.getState();
        const auto mixBottom = (float) getMixLaneBounds (*state, getLanesArea()).getBottom();
        if (selectionDrag.laneDrag)
        {
            const auto inMix = point.y < mixBottom;
            // Acts on crossings of the mix lane's lower edge alone. Entering it clears the track
            // choice; leaving it restores the channels of the press, or its tracks if there were
            // no channels.
            if (inMix != selectionDrag.inMixLane)
            {
                selectionDrag.inMixLane = inMix;
                if (inMix)
                    document.setSelectedTracks ({});
                else if (! selectionDrag.channelsAtPress.empty())
                    document.setSelectedChannels (selectionDrag.channelsAtPress, selectionDrag.channelSourceAtPress);
                else
                    document.setSelectedTracks (selectionDrag.tracksAtPress);
            }
        }

        if (selectionDrag.stereoSource && ! selectionDrag.inMixLane)
            if (const auto pick = findStereoSideAt (point, selectionDrag.stereoSource))
                selectStereoSide (*pick);

        // The pointer is held within the view, which has already scrolled above. Passing the
        // anchor as an empty range makes the marker search look on the pointer's side of the
        // anchor.
        const auto p = clickPosition (juce::jlimit (0.0f, width, point.x), mods, { anchor, anchor }, false);
        // Kept current because the release snaps with the modifiers of the last drag event.
        selectionDrag.toMarker = toBoundary (mods);
        selectionDrag.modifiers = mods;
        const Range range (std::min (p, anchor), std::max (p, anchor));
        if (range != document.getSelection())
            document.setSelection (range);
    }

    void WaveformView::mouseUp (const juce::MouseEvent& e)
    {
        // An ignored gesture ends here, before the transport is told of a settled selection.
        if (std::exchange (ignoreGesture, false))
            return;
        moveCursorInfo (e.position, false);

        if (std::exchange (chordClick, false))
            ;
        else if (blockDrag)
            finishBlockDrag();
        else if (scrubbing)
        {
            scrubbing = false;
            if (context.transport != nullptr)
                context.transport->stopScrub();
            setMouseCursor (getSelectCursor());
            // Without Shift the scrub ends as a caret at the snapped position; with it, the
            // selection from the press is extended to that point.
            const auto q = snapped (scrubPosition, e.mods.withoutFlags (juce::ModifierKeys::altModifier
                                                                        | juce::ModifierKeys::commandModifier));
            document.setSelection (e.mods.isShiftDown() ? extendedTo (selectionAtScrubStart, q) : Range (q, q));
            repaint();
        }
        else
        {
            // Comes before the zoom, so the view is fitted to the snapped range and not to the raw
            // one.
            snapSelectionDrag();
            if (std::exchange (optionZoom, false) && ! document.getSelection().isEmpty())
                timeline.showRange (document.getSelection());

            if (pencilStroke)
                finishPencil();
            else if (envelopeDrag)
                finishEnvelopeDrag();
            else if (groupDrag)
                finishGroupDrag();
            else
            {
                // Both are also reached after a plain selection or click, so they have to cope
                // with no marker or edge being held.
                finishMarkerDrag();
                finishEdgeDrag();
            }
        }

        if (context.transport != nullptr)
            context.transport->selectionSettled (document);
    }

    void WaveformView::mouseDoubleClick (const juce::MouseEvent& e)
    {
        // Drops the record of the click, so no later snap moves the range chosen below.
        selectionDrag = SelectionDrag();
        if (e.position.y <= 18.0f)
        {
            if (const auto marker = findMarkerAt (e.position); marker != 0)
                return editMarker (marker);
            if (const auto region = findRegionAt (e.position); region != 0)
                return editRegion (region);
        }
        if (e.position.y <= (float) getMarkerLaneHeight() || context.options.tool == pencilTool)
            return;
        const auto hit = hitTestEnvelopes (getEnvelopeLanes (*document.getState()), e.position);
        // A double click on an automation point or line belongs to the automation and leaves the
        // selection alone.
        if (hit.lane && (hit.point || hit.onLine))
            return;

        if (context.options.doubleClickPlays && onDoubleClickPlay)
        {
            const auto p = snapped (xToPosition (e.position.x), e.mods);
            document.setSelection ({ p, p });
            onDoubleClickPlay();
            return;
        }

        const auto p = xToPosition (e.position.x);
        const auto regionsState = document.getState();
        // The end of a region is outside it: where one region ends and the next begins at 200, a
        // double click at 200 picks the second. Among overlapping regions the first in the list
        // wins. Outside them all, the space between markers is selected.
        for (const auto& region : regionsState->markers.regions)
            if (region.range.getStart() <= p && p < region.range.getEnd())
            {
                document.setSelection (region.range);
                return;
            }
        selectBetweenMarkers (p);
    }
}
