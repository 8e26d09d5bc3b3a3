/*
 * Lets the user move and trim a track's audio blocks and paints their outlines. findBlockAt turns
 * a point into a BlockDrag whose mode tells what is dragged: 0 the whole block, -1 its start, 1
 * its end. blockDragTo works out the new range and position from the block as it was at the press
 * and stores a preview state, which paintBlocks shows instead of the current one. finishBlockDrag
 * ends the drag and hands the result to the document.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"
#include "document/Localization.h"
#include "document/Snap.h"
#include "document/TrackBlocks.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        constexpr int moveTool = 2;
        constexpr float edgeGrip = 6.0f;
        constexpr float narrowBlock = 18.0f;

        int64 roundHalfAway (double value)
        {
            return (int64) std::round (value);     // std::round rounds halves away from zero
        }
    }

    std::optional<WaveformView::BlockDrag> WaveformView::findBlockAt (juce::Point<float> point) const
    {
        if (point.y <= (float) getMarkerLaneHeight() || ! getTracksArea().toFloat().contains (point))
            return std::nullopt;

        const auto state = document.getState();
        auto pixel = [this] (int64 p) { return (float) (((double) p - timeline.viewStart) / timeline.samplesPerPixel); };

        for (const auto& lane : layoutLanes (*state))
        {
            const auto* track = state->findTrack (lane.sourceId);
            // Blocks belong to the track, so its channel 0 row alone is tested and a stereo track
            // is not searched twice.
            if (track == nullptr || lane.channel != 0 || ! lane.laneBounds.toFloat().contains (point))
                continue;

            for (const auto& block : getBlocks (*track))
            {
                const auto span = block.getVisibleRange();
                const auto xs = pixel (span.getStart()), xe = pixel (span.getEnd());
                const auto x = point.x;
                if (x < xs - edgeGrip || x > xe + edgeGrip)
                    continue;

                int mode = 0;
                // Under 18 pixels the two grips would leave too little to grab between them, so
                // the block can just be moved. A block from x = 100 to 200 gives -1 from 94 to
                // 106, 1 from 194 to 206 and 0 in between.
                if (xe - xs < narrowBlock)
                    mode = 0;
                else if (std::abs (x - xs) <= edgeGrip)
                    mode = -1;
                else if (std::abs (x - xe) <= edgeGrip)
                    mode = 1;
                else if (x < xs || x > xe)
                    continue;

                // The press is kept in samples, not pixels, so the distance dragged stays right if
                // the view scrolls or zooms meanwhile.
                return BlockDrag { track->id, block, { block.start, block.end }, block.at, mode,
                                   roundHalfAway ((double) x * timeline.samplesPerPixel + timeline.viewStart), nullptr };
            }
        }
        return std::nullopt;
    }

    // Call this while blockDrag holds a value. The distance d counts from the press, not from the
    // last event, so clamping and snapping do not add up over a drag.
    void WaveformView::blockDragTo (const juce::MouseEvent& e)
    {
        auto& drag = *blockDrag;
        const auto d = roundHalfAway ((double) e.position.x * timeline.samplesPerPixel + timeline.viewStart) - drag.pressPosition;
        const auto state = document.getState();
        const auto* audio = document.getTrackAudio (drag.trackId);
        auto snap = [&] (int64 q)
        {
            if (! e.mods.isShiftDown() || audio == nullptr)
                return q;
            return Snap::snap (*audio, q, context.options.snapMode, state->tempo, state->firstBeat);
        };

        const auto P = drag.block.at, S = drag.block.start, E = drag.block.end, L = drag.block.audio.getLength();
        auto range = juce::Range<int64> (S, E);
        auto position = P;
        if (drag.mode == 0)
        {
            // The visible start is what snaps, and it stops at 0. With P = 1000, S = 200 and d =
            // -1500, c is -500 and c + S is -300, so the position becomes -200 and the block
            // starts at 0.
            const auto c = snap (P + S + d) - S;
            position = c + S > 0 ? c : -S;
        }
        else if (drag.mode < 0)
        {
            const auto c = snap (P + S + d) - P;
            // The start can go back neither before the block's own audio nor before the document's
            // start: with P = -300 the lowest start is 300. At the other end it stops at E - 1,
            // which keeps one sample.
            const auto lowest = std::max (-P, (int64) 0);
            const auto start = c < lowest ? lowest : std::min (c, E - 1);
            range = { start, std::max (start, E) };
        }
        else
        {
            const auto c = snap (P + std::max (S, E) + d) - P;
            // The end stops at the audio's length L and leaves at least one sample after S. With P
            // = 1000, S = 0, E = 500 and L = 800, d = 600 gives c = 1100 and so 800, while d =
            // -900 gives 1.
            const auto end = c > S ? std::min (c, L) : S + 1;
            range = juce::Range<int64> (std::min (S, end), end);
        }

        drag.newRange = range;
        drag.newPosition = position;
        const auto preview = document.withBlockMoved (drag.trackId, drag.block, range, position);
        // Without a preview, paintBlocks falls back to the current state.
        drag.preview = preview ? std::make_shared<const DocumentState> (*preview) : nullptr;
        moveCursorInfo (e.position, true);
        repaint();
    }

    void WaveformView::finishBlockDrag()
    {
        // The drag is taken out of the member first, so nothing called from here on still sees it
        // as running.
        const auto drag = std::exchange (blockDrag, std::nullopt);
        if (! drag)
            return;
        document.setSelectedTracks ({ drag->trackId });
        const auto changed = document.moveBlock (drag->trackId, drag->block, drag->newRange, drag->newPosition,
                                                 drag->mode != 0 ? tr ("Trim") : tr ("Move"));
        // A press that changed nothing counts as a click and selects the block's span.
        if (! changed)
            document.setSelection (drag->block.getVisibleRange());
        repaint();
    }

    void WaveformView::paintBlocks (juce::Graphics& g, const std::vector<TrackLane>& lanes)
    {
        if (context.options.tool != moveTool)
            return;

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getTracksArea());
        const auto current = document.getState();
        const auto& state = blockDrag && blockDrag->preview != nullptr ? *blockDrag->preview : *current;
        auto pixel = [this] (int64 p) { return (float) (((double) p - timeline.viewStart) / timeline.samplesPerPixel); };
        const auto colour = Colours::overviewBox;

        for (const auto& lane : lanes)
        {
            const auto* track = state.findTrack (lane.sourceId);
            if (track == nullptr || lane.channel != 0)
                continue;

            for (const auto& block : getBlocks (*track))
            {
                const auto span = block.getVisibleRange();
                const auto x0 = pixel (span.getStart());
                const auto w = std::max (pixel (span.getEnd()) - x0, 2.0f);
                const auto top = (float) lane.laneBounds.getY() + 2.0f;
                const auto h = (float) lane.laneBounds.getHeight() - 4.0f;
                const juce::Rectangle<float> box (x0, top, w, h);

                // The preview holds the block at its new place, so it is recognised by track and
                // span: position 1000 with range 200 to 500 matches 1200 to 1500.
                const bool dragged = blockDrag && blockDrag->trackId == track->id
                                     && juce::Range<int64> (blockDrag->newPosition + blockDrag->newRange.getStart(),
                                                            blockDrag->newPosition + std::max (blockDrag->newRange.getStart(),
                                                                                               blockDrag->newRange.getEnd()))
                                            == span;
                if (dragged)
                {
                    // While trimming, dashed lines along top and bottom show how far the block's
                    // whole audio reaches, hidden parts included.
                    if (blockDrag->mode != 0)
                    {
                        const auto from = pixel (blockDrag->newPosition);
                        const auto to = std::max (pixel (blockDrag->newPosition + std::max (block.audio.getLength(), (int64) 0)),
                                                  from + 2.0f);
                        const float dashes[] { 4.0f, 4.0f };
                        g.setColour (colour.withAlpha (0.5f));
                        g.drawDashedLine ({ from, top, to, top }, dashes, 2, 1.0f);
                        g.drawDashedLine ({ from, top + h, to, top + h }, dashes, 2, 1.0f);
                    }
                    g.setColour (colour.withAlpha (0.12f));
                    g.fillRoundedRectangle (box, 3.0f);
                    g.setColour (colour);
                    g.drawRoundedRectangle (box, 3.0f, 2.0f);
                    continue;
                }

                g.setColour (colour.withAlpha (0.75f));
                g.drawRoundedRectangle (box, 3.0f, 1.5f);
                g.setColour (colour);
                // A solid bar marks an edge behind which audio is trimmed away.
                if (block.start > 0)
                    g.fillRect (box.withWidth (3.0f));
                if (block.end < block.audio.getLength())
                    g.fillRect (box.withX (x0 + w - 3.0f).withWidth (3.0f));
            }
        }
    }
}
