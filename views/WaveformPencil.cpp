/*
 * Pencil strokes in the waveform view, drawing either samples or an automation envelope.
 * pencilMouseDown picks the lane and puts a stroke in pencilStroke, pencilDrag adds points from
 * the last pointer place to the new one, and finishPencil hands the result to the document. Until
 * then the points, keyed by sample position, stay in pencilStroke. pencilDrag and pencilValue need
 * a stroke in place; finishPencil does nothing without one.
 */
#include "views/WaveformView.h"

#include "controls/OptionClick.h"

#include "document/Localization.h"
#include "document/SourceKey.h"
#include "controls/dialogs/Alerts.h"

#include <cmath>
#include <limits>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
    }

    // Returns true when the press was used up, be it by a repair click, a new stroke or the zoom
    // question, and false when it met no lane or lay past the end of the audio.
    bool WaveformView::pencilMouseDown (const juce::MouseEvent& e)
    {
        const auto point = e.position;
        const auto state = document.getState();
        const auto length = state->audio.getLength();
        const auto endX = (float) (((double) length - timeline.viewStart) / timeline.samplesPerPixel);
        if (point.y <= (float) getMarkerLaneHeight() || point.x >= endX)
            return false;

        const auto tracksArea = getTracksArea().toFloat();
        const auto lanes = layoutLanes (*state);
        if (isOptionClick (e.mods) && tracksArea.contains (point))
            for (const auto& lane : lanes)
                if (lane.sourceId == SourceKey::mainAudio && lane.bounds.toFloat().contains (point))
                {
                    if (onRepairClick)
                        onRepairClick (xToPosition (point.x), lane.channel, timeline.samplesPerPixel);
                    return true;
                }

        // Envelopes take strokes from one sample per pixel outwards, samples only below that, so
        // the two kinds never compete at one zoom.
        if (timeline.samplesPerPixel >= 1.0)
            for (const auto& lane : getEnvelopeLanes (*state))
                if (lane.bounds.toFloat().contains (point))
                {
                    pencilStroke = PencilStroke { lane.key, 0, lane, lane.bounds, {}, point };
                    pencilStroke->points[xToPosition (point.x)] = yToValue (lane.param, point.y, lane.bounds);
                    repaint();
                    return true;
                }

        if (! tracksArea.contains (point))
            return false;
        for (const auto& lane : lanes)
        {
            if (! lane.bounds.toFloat().contains (point))
                continue;

            if (timeline.samplesPerPixel < 1.0)
            {
                pencilStroke = PencilStroke { lane.sourceId, lane.channel, std::nullopt, lane.bounds, {}, point };
                // A drag of no length sets the sample under the pointer, so that a plain click
                // draws too.
                pencilDrag (point);
                return true;
            }

            const auto pressed = xToPosition (point.x);
            const juce::Component::SafePointer<WaveformView> self (this);
            showAlert (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (tr ("Not zoomed in far enough."))
                           .withMessage (tr ("The pencil tool only works zoomed in to the samples. Would you like to zoom in to them?"))
                           .withButton (tr ("Zoom"))
                           .withButton (tr ("Cancel"))
                           .withAssociatedComponent (this),
                       [self, pressed] (int button)
                       {
                           // At 0.5 samples per pixel, 800 pixels span 400 samples; starting 200
                           // before the pressed one centres it. The view may be gone when the
                           // answer comes.
                           if (button == 0 && self != nullptr)
                               self->timeline.setView ((double) pressed - 0.25 * self->timeline.width, 0.5);
                       });
            return true;
        }
        return false;
    }

    float WaveformView::pencilValue (float y) const
    {
        const auto& b = pencilStroke->bounds;
        const auto middle = (float) (b.getY() + b.getHeight() / 2);
        // Full scale lies 3 pixels inside the lane. In a lane 106 pixels high, 25 pixels above the
        // middle give 25 / (53 - 3) = 0.5, or 0.25 at a vertical zoom of 2. The max keeps the
        // divisor positive in very low lanes.
        const auto value = (middle - y) / std::max ((float) b.getHeight() * 0.5f - 3.0f, 1.0f) / timeline.verticalZoom;
        return juce::jlimit (-1.0f, 1.0f, value);
    }

    void WaveformView::pencilDrag (juce::Point<float> point)
    {
        auto& stroke = *pencilStroke;
        const auto& b = stroke.bounds;
        const auto x = juce::jlimit (0.0f, (float) getWidth(), point.x);
        const auto y = juce::jlimit ((float) b.getY(), (float) b.getBottom(), point.y);

        if (stroke.envelopeLane)
        {
            const auto t0 = xToPosition (stroke.last.x), t1 = xToPosition (x);
            // Points passed over are replaced, except the one at the last place: with points at
            // 100, 200 and 300, a drag from 300 back to 150 drops 200, keeps the others and adds
            // 150.
            for (auto it = stroke.points.begin(); it != stroke.points.end();)
                it = it->first != t0 && it->first >= std::min (t0, t1) && it->first <= std::max (t0, t1) ? stroke.points.erase (it)
                                                                                                         : std::next (it);
            stroke.points[t1] = yToValue (stroke.envelopeLane->param, y, b);
        }
        else
        {
            auto toSample = [this] (float px) { return (int64) std::round ((double) px * timeline.samplesPerPixel + timeline.viewStart); };
            const auto s0 = toSample (stroke.last.x), s1 = toSample (x);
            const auto length = document.getState()->audio.getLength();
            const bool vertical = std::abs (x - stroke.last.x) <= std::numeric_limits<float>::epsilon() * std::max (1.0f, std::abs (x));
            // Mouse moves skip samples, so those in between are filled in; finishPencil passes on
            // only the first position and needs a run without gaps. On empty audio the loop does
            // not run.
            for (auto i = std::max (std::min (s0, s1), (int64) 0); i <= std::min (length - 1, std::max (s0, s1)); ++i)
            {
                // From x 10 to x 20 at 0.5 samples per pixel and view start 0, sample 7 lies at x
                // 14, so f is 0.4. The limit catches rounded end samples just outside the segment;
                // a vertical move would divide by zero.
                const auto f = vertical ? 1.0f
                                        : juce::jlimit (0.0f, 1.0f, (float) ((((double) i - timeline.viewStart) / timeline.samplesPerPixel
                                                                              - stroke.last.x) / (x - stroke.last.x)));
                stroke.points[i] = pencilValue (stroke.last.y + f * (y - stroke.last.y));
            }
        }

        stroke.last = { x, y };
        moveCursorInfo (point, true);
        repaint();
    }

    void WaveformView::finishPencil()
    {
        // Emptied first, so that the repaint and the document's change no longer meet a stroke.
        auto stroke = std::exchange (pencilStroke, std::nullopt);
        repaint();
        if (! stroke || stroke->points.empty())
            return;

        if (stroke->envelopeLane)
        {
            // A copy, because the swap leaves the local stroke empty until it is swapped back.
            const auto lane = *stroke->envelopeLane;
            std::swap (pencilStroke, stroke);   // the shown envelope is computed with the stroke in place
            const auto envelope = getShownEnvelope (lane.key, lane.param);
            std::swap (pencilStroke, stroke);
            document.setEnvelope (lane.key, lane.param, envelope, tr ("{0} Automation", getAutomationName (document, lane.param)));
            return;
        }

        std::vector<float> values;
        values.reserve (stroke->points.size());
        for (const auto& [position, value] : stroke->points)
            values.push_back (value);
        document.drawSamples (stroke->source, stroke->channel, stroke->points.begin()->first, values, tr ("Pencil"));
    }
}
