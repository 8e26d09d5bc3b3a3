/*
 * Draws automation envelopes over the waveform lanes and lets the mouse edit them.
 * getEnvelopeLanes decides which envelope lies in which rectangle, and painting, hit testing and
 * mouse handling all start from its list. valueToY and yToValue convert between a value and its
 * height in a lane. A press copies the shown envelope into envelopeDrag, moves change that copy,
 * and finishEnvelopeDrag writes it to the document. Meanwhile getShownEnvelope hands the copy to
 * the painter, so the view follows the mouse while the document stays unchanged.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "app/look/Colours.h"
#include "document/AutomationRange.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "plugins/InsertChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // Puts -12 dB at half the usable height: close to ln (0.5) / ln (2/3).
        constexpr float volumeSkew = 1.7095115f;

        // The value range of a parameter and the exponent that bends it onto the lane height. A
        // skew of 1 is linear; yToValue applies the inverse power, 1 / skew.
        struct Scale
        {
            float minimum, maximum, skew;
        };

        Scale scaleOf (AutomationParam param)
        {
            if (param == volumeParam)
                return { -60.0f, 12.0f, volumeSkew };
            if (param == panParam)
                return { -1.0f, 1.0f, 1.0f };
            return { 0.0f, 1.0f, 1.0f };
        }

        // Returns a plain pointer that owns nothing, so the chain has to be kept alive elsewhere
        // while it is used. Null means the document has no chain yet, and callers check for it.
        const InsertChain* chainOf (const Document& document)
        {
            return InsertChain::existingOf (document).get();
        }

        // Finds the live plugin parameter behind an insert parameter id, or null when the id is
        // not an insert's, the chain or plugin is absent, or the slot or index is out of range. A
        // non-null result therefore proves that the chain and the plugin in that slot exist.
        juce::AudioProcessorParameter* insertParameter (const Document& document, AutomationParam param)
        {
            if (! isInsertParam (param))
                return nullptr;
            const auto* chain = chainOf (document);
            const auto slot = insertSlotOf (param);
            if (chain == nullptr || slot >= InsertChain::numSlots)
                return nullptr;
            auto* plugin = chain->getPlugin (slot);
            if (plugin == nullptr)
                return nullptr;
            const auto& parameters = plugin->getParameters();
            const auto index = insertIndexOf (param);
            return index < parameters.size() ? parameters[index] : nullptr;
        }

        // Lets the plugin word its own value, at most 32 characters, and adds the unit unless the
        // text already ends with it: "3.5" with label "dB" becomes "3.5 dB", while "3.5 dB" stays
        // as it is. Without a live parameter AutomationRange describes the value.
        juce::String valueText (const Document& document, AutomationParam param, float value)
        {
            if (auto* parameter = insertParameter (document, param))
            {
                auto text = parameter->getText (value, 32).trim();
                const auto label = parameter->getLabel().trim();
                if (label.isNotEmpty() && ! text.endsWith (label))
                    text << " " << label;
                return text;
            }
            return AutomationRange::describe (param, value);
        }
    }

    // Tries three sources in turn: the fixed names for ids up to 0xFFFFF, the loaded plugin with
    // its parameter name, and last the names the chain remembers for a missing plugin.
    juce::String getAutomationName (Document& document, AutomationParam param)
    {
        if (param <= 0xFFFFF)
            return AutomationRange::getName (param);

        const auto slot = insertSlotOf (param);
        const auto index = insertIndexOf (param);
        // The chain and plugin need no null check in this branch, because insertParameter has just
        // reached the parameter through both.
        if (auto* parameter = insertParameter (document, param))
            return chainOf (document)->getPlugin (slot)->getName() + ": " + parameter->getName (64);

        const auto* chain = chainOf (document);
        // A null chain yields an empty name and leaves through the next test, so the later use of
        // chain is reached with a valid pointer.
        const auto missing = chain != nullptr ? chain->getMissingName (slot) : juce::String();
        if (missing.isEmpty())
            return AutomationRange::getName (param);
        const auto name = chain->getMissingParameterName (slot, index);
        return name.isNotEmpty() ? tr ("{0} (missing): {1}", missing, name) : tr ("{0} (missing)", missing);
    }

    //==============================================================================
    std::vector<WaveformView::EnvelopeLane> WaveformView::getEnvelopeLanes (const DocumentState& state) const
    {
        std::vector<EnvelopeLane> lanes;
        const auto& shown = document.getAllShownAutomation();
        if (shown.empty())
            return lanes;

        // Insert parameters belong to the chain, not to a track, so their envelope is stored under
        // mainAudio whichever lane shows it. That is why a lane carries both a key for storage and
        // a source for the place it is shown.
        auto keyFor = [] (AutomationParam p, int source) { return isInsertParam (p) ? SourceKey::mainAudio : source; };

        // The mix lane goes in first, and a collapsed one with no width or height is left out.
        // hitTestEnvelopes takes the first lane that contains the point, so list order is also hit
        // priority.
        const auto mix = getMixLaneBounds (state, getLanesArea());
        if (mix.getWidth() >= 1 && mix.getHeight() >= 1)
            if (const auto found = shown.find (SourceKey::mixTrack); found != shown.end())
                lanes.push_back ({ keyFor (found->second, SourceKey::mixTrack), found->second, mix, SourceKey::mixTrack });

        // With three or more channels, a main audio row shows the envelope of its own channel
        // inside its own bounds. With one or two, the channels share one envelope across
        // laneBounds, and the row of channel 0 stands for the lane so that it is not listed twice.
        const bool channelLanes = state.audio.getNumChannels() >= 3;
        for (const auto& lane : layoutLanes (state))
        {
            int source = lane.sourceId;
            auto bounds = lane.laneBounds;
            if (lane.sourceId == SourceKey::mainAudio && channelLanes)
            {
                source = SourceKey::forChannel (lane.channel);
                bounds = lane.bounds;
            }
            else if (lane.channel != 0)
                continue;

            if (const auto found = shown.find (source); found != shown.end())
                lanes.push_back ({ keyFor (found->second, source), found->second, bounds, source });
        }
        return lanes;
    }

    // Picks what to show in order of precedence: the envelope being dragged, then the preview of a
    // block drag, then the document's envelope with the running pencil stroke merged in. The
    // result is a copy the caller may change freely.
    Envelope WaveformView::getShownEnvelope (int key, AutomationParam param) const
    {
        if (envelopeDrag && envelopeDrag->key == key && envelopeDrag->param == param)
            return envelopeDrag->envelope;

        // An envelope absent from the preview is shown as empty instead of falling back to the
        // document, since the preview stands for the whole state during the drag.
        if (blockDrag && blockDrag->preview != nullptr)
        {
            const auto* found = blockDrag->preview->automation.find (key, param);
            return found != nullptr ? *found : Envelope();
        }

        const auto state = document.getState();
        const auto* found = state->automation.find (key, param);
        auto envelope = found != nullptr ? *found : Envelope();
        if (pencilStroke && pencilStroke->envelopeLane && pencilStroke->envelopeLane->key == key
            && pencilStroke->envelopeLane->param == param && ! pencilStroke->points.empty())
        {
            // A stroke with a single point has no span to replace, so it is added as an ordinary
            // breakpoint; from two points on, withDrawn merges the stroke.
            if (pencilStroke->points.size() == 1)
                envelope.add ({ pencilStroke->points.begin()->first, pencilStroke->points.begin()->second });
            else
            {
                std::vector<Breakpoint> drawn;
                for (const auto& [position, value] : pencilStroke->points)
                    drawn.push_back ({ position, value });
                envelope = envelope.withDrawn (std::move (drawn));
            }
        }
        return envelope;
    }

    // The height of the line while an envelope has no points. Insert parameters use the plugin's
    // present normalised value; everything else uses 0, which is 0 dB for volume and the centre
    // for pan.
    float WaveformView::getDefaultValue (AutomationParam param) const
    {
        if (auto* parameter = insertParameter (document, param))
            return parameter->getValue();
        return 0.0f;
    }

    //==============================================================================
    float WaveformView::valueToY (AutomationParam param, float value, juce::Rectangle<int> bounds)
    {
        // Six pixels stay free at the top and bottom, so handles at the extremes remain inside the
        // lane. With bounds at y 0 and height 112, top is 6 and h is 100; -12 dB gives n = 48 /
        // 72, the skew turns that into 0.5, and y is 56.
        const auto s = scaleOf (param);
        const auto top = (float) bounds.getY() + 6.0f;
        const auto h = (float) std::max (bounds.getHeight() - 12, 0);
        auto n = juce::jlimit (0.0f, 1.0f, (juce::jlimit (s.minimum, s.maximum, value) - s.minimum) / (s.maximum - s.minimum));
        if (param == volumeParam)
            n = std::pow (n, volumeSkew);
        // Pan is turned over, so -1 lies at the top of the lane and 1 at the bottom. yToValue has
        // to turn it back before scaling.
        if (param == panParam)
            n = 1.0f - n;
        return top + h - n * h;
    }

    // The inverse of valueToY, except close to zero. Heights outside the usable area are clamped,
    // so dragging beyond the lane gives the minimum or maximum.
    float WaveformView::yToValue (AutomationParam param, float y, juce::Rectangle<int> bounds)
    {
        const auto s = scaleOf (param);
        const auto top = (float) bounds.getY() + 6.0f;
        const auto h = (float) std::max (bounds.getHeight() - 12, 0);
        // A lane of 12 pixels or less has h = 0; the divisor of at least 1 prevents a division by
        // zero there.
        auto n = juce::jlimit (0.0f, 1.0f, (top + h - y) / std::max (h, 1.0f));
        if (param == panParam)
            n = 1.0f - n;
        auto value = n <= 0.0f ? s.minimum : s.minimum + (s.maximum - s.minimum) * std::pow (n, 1.0f / s.skew);
        // Makes exactly 0 easy to hit. In a lane at y 0 with height 112, 0 dB lies near y 32.8, so
        // releasing at y 30 still gives 0 dB.
        if (std::abs (valueToY (param, 0.0f, bounds) - y) < 4.0f)
            value = 0.0f;
        return value;
    }

    //==============================================================================
    WaveformView::EnvelopeHit WaveformView::hitTestEnvelopes (const std::vector<EnvelopeLane>& lanes,
                                                              juce::Point<float> point) const
    {
        EnvelopeHit hit;
        // Track lanes can reach beyond the visible tracks area, so the point must lie in both. The
        // mix lane is exempt, matching the clipping in paintEnvelopes.
        const auto tracksArea = getTracksArea().toFloat();
        for (size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i].bounds.toFloat().contains (point)
                && (lanes[i].source == SourceKey::mixTrack || tracksArea.contains (point)))
            {
                hit.lane = i;
                break;
            }
        if (! hit.lane)
            return hit;

        const auto& lane = lanes[*hit.lane];
        const auto envelope = getShownEnvelope (lane.key, lane.param);
        float lineValue = getDefaultValue (lane.param);
        if (! envelope.isEmpty())
        {
            // The nearest point within 7 pixels wins. Because the comparison includes equality,
            // the later of two points at the same place is chosen.
            float best = 7.0f;
            for (size_t i = 0; i < envelope.points.size(); ++i)
            {
                const auto& p = envelope.points[i];
                const auto x = (float) (((double) p.position - timeline.viewStart) / timeline.samplesPerPixel);
                const auto y = valueToY (lane.param, p.value, lane.bounds);
                const auto distance = std::hypot (point.x - x, point.y - y);
                if (distance <= best)
                {
                    best = distance;
                    hit.point = i;
                }
            }
            lineValue = envelope.getValueAt ((int64) ((double) point.x * timeline.samplesPerPixel + timeline.viewStart));
        }
        // Measured vertically at the mouse's x, up to and including 5 pixels. An empty envelope is
        // tested against its default line, which makes that line clickable too.
        hit.onLine = std::abs (valueToY (lane.param, lineValue, lane.bounds) - point.y) <= 5.0f;
        return hit;
    }

    // Returns whether the press was used. Alt or Ctrl on a point deletes it at once; otherwise an
    // existing point is picked up, or a new one is made on the line and dragged from there.
    bool WaveformView::envelopeMouseDown (const juce::MouseEvent& e)
    {
        const auto lanes = getEnvelopeLanes (*document.getState());
        const auto hit = hitTestEnvelopes (lanes, e.position);
        if (! hit.lane || ! (hit.point || hit.onLine))
            return false;

        const auto& lane = lanes[*hit.lane];
        const auto name = tr ("{0} Automation", getAutomationName (document, lane.param));
        auto envelope = getShownEnvelope (lane.key, lane.param);

        // Ctrl as well as Alt: window managers take Alt+click, and Shift constrains a point's drag.
        if ((e.mods.isAltDown() || e.mods.isCtrlDown()) && hit.point)
        {
            envelope.remove ((int) *hit.point);
            document.setEnvelope (lane.key, lane.param, afterDeletingPoints (envelope, document.getState()->audio.getLength()), name);
            return true;
        }

        // The drag keeps its own envelope and lane bounds, so later mouse moves convert heights
        // against the rectangle that was pressed, even if the layout changes.
        EnvelopeDrag drag { lane.key, lane.param, envelope, 0, false, false, lane.bounds };
        if (hit.point)
            drag.index = *hit.point;
        else
        {
            // Marking the point as added makes finishEnvelopeDrag store it even when the mouse
            // never moves.
            const auto position = xToPosition (e.position.x);
            drag.added = true;
            // The first point of an insert parameter takes the plugin's present value, so creating
            // it does not shift the line away from where it was drawn.
            if (isInsertParam (lane.param) && drag.envelope.isEmpty())
                drag.index = (size_t) drag.envelope.add ({ position, getDefaultValue (lane.param) });
            else
                drag.index = (size_t) addPointAt (drag.envelope, lane.param, position, document.getState()->audio.getLength());
        }
        envelopeDrag = std::move (drag);
        repaint();
        return true;
    }

    // Needs a running drag, as envelopeDrag is dereferenced without a check. Shift keeps the
    // point's position and changes its value alone.
    void WaveformView::envelopeDragTo (const juce::MouseEvent& e)
    {
        auto& drag = *envelopeDrag;
        if (drag.index >= drag.envelope.points.size())
            return;
        const auto position = e.mods.isShiftDown() ? drag.envelope.points[drag.index].position : xToPosition (e.position.x);
        drag.envelope.move ((int) drag.index, { position, yToValue (drag.param, e.position.y, drag.bounds) });
        drag.moved = true;
        repaint();
    }

    // Ends the drag and stores the result as one edit. A press on an existing point without any
    // movement changes nothing in the document.
    void WaveformView::finishEnvelopeDrag()
    {
        // The drag is cleared before the document is written, so a repaint caused by the write
        // already reads the stored envelope.
        const auto drag = std::exchange (envelopeDrag, std::nullopt);
        if (drag && (drag->added || drag->moved))
            document.setEnvelope (drag->key, drag->param, drag->envelope,
                                  tr ("{0} Automation", getAutomationName (document, drag->param)));
        repaint();
    }

    //==============================================================================
    void WaveformView::paintEnvelopes (juce::Graphics& g, const DocumentState& state)
    {
        const auto tracksArea = getTracksArea();
        // The margin keeps points just outside the view in play, so a handle cut by the edge still
        // shows its visible part. At 10 samples per pixel it is 100 pixels on either side.
        const auto visible = timeline.getVisibleRange().expanded (1000);
        const auto spp = timeline.samplesPerPixel;
        const auto start = timeline.viewStart;
        auto xOf = [&] (int64 p) { return (float) (((double) p - start) / spp); };

        for (const auto& lane : getEnvelopeLanes (state))
        {
            const juce::Colour colour (lane.param == volumeParam ? 0xFFF2C94C : 0xFF6FD3FF);
            // Restores the clip region at the end of each pass, including the early continue, so
            // one lane's clipping does not narrow the next.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (lane.bounds);
            if (lane.source != SourceKey::mixTrack)
                g.reduceClipRegion (tracksArea);

            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.setColour (colour.withAlpha (0.8f));
            g.drawText (getAutomationName (document, lane.param),
                        juce::Rectangle<int> (lane.bounds.getX() + 6, lane.bounds.getY() + 3,
                                              std::max (lane.bounds.getWidth() - 12, 0), 13),
                        juce::Justification::topRight, false);

            const auto envelope = getShownEnvelope (lane.key, lane.param);
            // The filled disc hides the curve behind the ring, which leaves handles looking
            // hollow.
            auto handle = [&] (float x, float y, float diameter, float thickness, juce::Colour outline)
            {
                g.setColour (Colours::background);
                g.fillEllipse (x - 4.5f, y - 4.5f, 9.0f, 9.0f);
                g.setColour (outline);
                g.drawEllipse (x - diameter / 2.0f, y - diameter / 2.0f, diameter, diameter, thickness);
            };

            // An empty envelope is drawn as a dashed line at the default value. The handles at the
            // start and end of the audio are decoration: no breakpoints exist there until a click
            // on the line adds one.
            if (envelope.isEmpty())
            {
                const auto y = valueToY (lane.param, getDefaultValue (lane.param), lane.bounds);
                const float dashes[] { 6.0f, 4.0f };
                g.setColour (colour.withAlpha (0.55f));
                WaveformDrawing::drawDashedLine (g, { 0.0f, y, (float) getWidth(), y }, dashes, 2, 0.9f);
                handle (xOf (0), y, 7.0f, 1.1f, colour.withAlpha (0.55f));
                handle (xOf (state.audio.getLength()), y, 7.0f, 1.1f, colour.withAlpha (0.55f));
                continue;
            }

            juce::Path curve;
            // The curve is sampled every second pixel, starting and ending just outside the view,
            // so the cost follows the width and not the number of points.
            curve.startNewSubPath (-2.0f, valueToY (lane.param, envelope.getValueAt ((int64) (start - 2.0 * spp)), lane.bounds));
            for (int x = 0; x <= getWidth() + 2; x += 2)
                curve.lineTo ((float) x, valueToY (lane.param, envelope.getValueAt ((int64) (x * spp + start)), lane.bounds));
            // Two points at one position form a jump, which sampling would show as a slope: a jump
            // at x 101 would run from 100 to 102. A separate vertical stroke marks its true place.
            for (size_t i = 0; i + 1 < envelope.points.size(); ++i)
                if (envelope.points[i].position == envelope.points[i + 1].position)
                {
                    const auto x = xOf (envelope.points[i].position);
                    curve.startNewSubPath (x, valueToY (lane.param, envelope.points[i].value, lane.bounds));
                    curve.lineTo (x, valueToY (lane.param, envelope.points[i + 1].value, lane.bounds));
                }
            g.setColour (colour);
            g.strokePath (curve, juce::PathStrokeType (1.0f));

            const bool dragged = envelopeDrag && envelopeDrag->key == lane.key && envelopeDrag->param == lane.param;
            for (size_t i = 0; i < envelope.points.size(); ++i)
            {
                const auto& p = envelope.points[i];
                // Range::contains leaves out the end of a range, so a point exactly there is let
                // in separately.
                if (! visible.contains (p.position) && p.position != visible.getEnd())
                    continue;
                const bool isDragged = dragged && i == envelopeDrag->index;
                handle (xOf (p.position), valueToY (lane.param, p.value, lane.bounds), isDragged ? 9.0f : 7.0f, 1.2f, colour);
            }

            if (dragged && envelopeDrag->index < envelope.points.size())
            {
                const auto& p = envelope.points[envelopeDrag->index];
                const auto x = xOf (p.position);
                const auto y = valueToY (lane.param, p.value, lane.bounds);
                // The value label sits above the point and moves below it when it would leave the
                // lane. With the lane top at 40 and the point at y 50, 28 is too high, so the box
                // starts at 56.
                auto boxY = y - 22.0f;
                if (boxY < (float) lane.bounds.getY() || boxY + 16.0f > (float) lane.bounds.getBottom())
                    boxY = y + 6.0f;
                const juce::Rectangle<float> box (x + 8.0f, boxY, 64.0f, 16.0f);
                g.setColour (Colours::background.withAlpha (0.85f));
                g.fillRoundedRectangle (box, 3.0f);
                g.setColour (colour);
                g.setFont (juce::Font (11.0f, juce::Font::bold));
                g.drawText (valueText (document, lane.param, p.value), box, juce::Justification::centred, false);
            }
        }
    }
}
