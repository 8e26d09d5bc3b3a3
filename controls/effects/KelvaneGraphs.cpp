/*
 * Draws the compressor's two interactive graphs and turns mouse drags into parameter changes. Both
 * read the settings afresh from the plugin for painting and hit-testing and write through
 * plugin.set, so a dragged handle is redrawn from the stored parameter and not from the mouse. A
 * press picks a target and opens a gesture, drags set values within it, and the release closes it.
 * The band graph maps frequency across and level down; the curve maps input level across and
 * output level up, both over 72 dB. Meter levels and gains come from the engine's atomics.
 */
#include "controls/effects/KelvaneGraphs.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    namespace
    {
        const juce::Colour reductionColour { 0xffe8a33d };

        // Relaxed order promises nothing between separate meters, so a level and a gain drawn
        // together may belong to slightly different moments.
        float levelOf (const std::atomic<float>& meter)   { return meter.load (std::memory_order_relaxed); }

        // Parameter ids count from one: index 0 gives "x1Freq".
        juce::String crossoverId (int index)   { return "x" + juce::String (index + 1) + "Freq"; }
    }

    juce::String kelvaneBandName (int band)
    {
        switch (band)
        {
            case 0:  return TRANS ("Low");
            case 1:  return TRANS ("Mid");
            default: return TRANS ("High");
        }
    }

    //==============================================================================
    KelvaneBandGraph::KelvaneBandGraph (KelvanePlugin& p)
        : plugin (p)
    {
        setRepaintsOnMouseActivity (true);
        setTooltip (plugin.numBands > 1
                        ? TRANS ("Drag a band's threshold up or down, or a crossover across. The bars are each band's level now; the reduction hangs from the top.")
                        : TRANS ("Drag the threshold up or down. The bar is the level now; the reduction hangs from the top."));
    }

    // The margins are 34 px at the left for the dB labels, 10 above, 12 at the right and 20 below.
    // Width and height stop at zero in a tiny component, which mouseDrag relies on when it checks
    // the height before dividing.
    FrequencyAxis KelvaneBandGraph::getAxis() const
    {
        return { 34.0f, 10.0f, (float) std::max (getWidth() - 46, 0), (float) std::max (getHeight() - 30, 0) };
    }

    // 0 dB is the top edge and -72 dB the bottom, so -18 dB lies a quarter of the way down.
    // Nothing is clamped: a threshold of -90 dB lands at 1.25 heights, below the plot. Callers
    // that must stay inside limit the level first, as the level bar does.
    float KelvaneBandGraph::levelToY (double db) const
    {
        const auto axis = getAxis();
        return axis.top + axis.height * (float) (db / -72.0);
    }

    // The outer bands end at the plot's edges and the inner borders are crossovers: with three
    // bands, band 1 runs from crossovers[0] to crossovers[1]. The width never goes negative, even
    // if two crossovers meet or swap.
    juce::Rectangle<float> KelvaneBandGraph::getBandArea (const Kelvane::Settings& settings, int band) const
    {
        const auto axis = getAxis();
        const float from = band == 0 ? axis.left : axis.xOf (settings.crossovers[(size_t) band - 1]);
        const float to = band == settings.numBands - 1 ? axis.right() : axis.xOf (settings.crossovers[(size_t) band]);
        return { from, axis.top, std::max (0.0f, to - from), axis.height };
    }

    // Returns kind 2 for a crossover, kind 1 for a band's threshold and the default target for
    // neither. Crossovers come first so that their handles win where a threshold line passes close
    // by. They can be grabbed within 6 px, and just from the lowest 30 px of the plot downwards,
    // which leaves the rest of the line's height to the thresholds.
    KelvaneBandGraph::Target KelvaneBandGraph::findTarget (juce::Point<float> p) const
    {
        const auto settings = plugin.getSettings();
        const auto axis = getAxis();
        if (settings.numBands > 1)
            for (int j = 0; j < settings.numBands - 1; ++j)
                if (std::abs (p.x - axis.xOf (settings.crossovers[(size_t) j])) < 6.0f && p.y > axis.bottom() - 30.0f)
                    return { 2, j };

        for (int i = 0; i < settings.numBands; ++i)
            if (getBandArea (settings, i).contains (p) && std::abs (p.y - levelToY (settings.bands[(size_t) i].threshold)) < 6.0f)
                return { 1, i };
        return {};
    }

    void KelvaneBandGraph::paint (juce::Graphics& g)
    {
        const auto settings = plugin.getSettings();
        const auto& engine = plugin.getEngine();
        const auto axis = getAxis();
        const bool many = settings.numBands > 1;

        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        axis.drawGrid (g);

        g.setFont (VarnLookAndFeel::font (10.5f));
        for (int d = -72; d <= 0; d += 12)
        {
            const float y = std::round (levelToY (d));
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.7f));
            g.drawLine (axis.left, y, axis.right(), y);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (juce::String (d), juce::Rectangle<float> (0.0f, y - 7.0f, axis.left - 6.0f, 14.0f),
                        juce::Justification::centredRight, false);
        }

        for (int i = 0; i < settings.numBands; ++i)
        {
            const auto area = getBandArea (settings, i);
            const auto& b = settings.bands[(size_t) i];
            if (many && i == selected)
            {
                g.setColour (VarnLookAndFeel::panel.withAlpha (0.6f));
                g.fillRect (area);
            }

            // The bar takes the middle 40% of the band, from 0.3 to 0.7 of its width. The
            // reduction below reuses the same position, so the two line up.
            const float barX = area.getX() + 0.3f * area.getWidth(), barWidth = std::max (0.4f * area.getWidth(), 0.0f);
            const float levelY = levelToY (juce::jlimit (-72.0f, 0.0f, levelOf (engine.bandLevels[(size_t) i])));
            g.setColour (VarnLookAndFeel::accent.withAlpha (b.bypass ? 0.15f : 0.4f));
            g.fillRect (barX, levelY, barWidth, std::max (0.0f, area.getBottom() - levelY));

            // The engine's band gain includes the band's own gain setting, so taking that off
            // leaves the compression. With a reading of -3 dB and a gain of 3 dB, r is -6 and the
            // bar hangs 6/72 of the height. Anything smaller than 0.1 dB, and a positive r from
            // expansion, draws nothing; the bar stops growing at 60 dB.
            const double r = levelOf (engine.bandGains[(size_t) i]) - b.gain;
            if (r < -0.1 && ! b.bypass)
            {
                g.setColour (reductionColour.withAlpha (0.85f));
                g.fillRect (barX, area.getY(), barWidth, area.getHeight() * (float) std::min (-r, 60.0) / 72.0f);
            }

            const float ty = levelToY (b.threshold);
            auto colour = VarnLookAndFeel::accent;
            if (i == selected || (hover.kind == 1 && hover.index == i))
                colour = colour.brighter (0.4f);
            g.setColour (colour);
            g.fillRect (area.getX() + 4.0f, ty - 1.0f, std::max (0.0f, area.getWidth() - 8.0f), 2.0f);
            g.fillRoundedRectangle (juce::Rectangle<float> (26.0f, 8.0f).withCentre ({ area.getCentreX(), ty }), 3.0f);

            if (many)
            {
                g.setFont (VarnLookAndFeel::font (11.0f, i == selected ? "SemiBold" : "Regular"));
                g.setColour (i == selected ? VarnLookAndFeel::text : VarnLookAndFeel::dim);
                g.drawText (kelvaneBandName (i), juce::Rectangle<float> (area.getX(), area.getY() + 4.0f, area.getWidth(), 18.0f),
                            juce::Justification::centred, true);
            }
        }

        if (many)
            for (int j = 0; j < settings.numBands - 1; ++j)
            {
                const Target target { 2, j };
                g.setColour (hover == target || drag == target ? VarnLookAndFeel::text : VarnLookAndFeel::dim);
                const float x = std::round (axis.xOf (settings.crossovers[(size_t) j]));
                g.drawLine (x, axis.top, x, axis.bottom());
                // The handle covers 25 to 3 px above the bottom edge, inside the 30 px strip where
                // findTarget accepts a crossover.
                g.fillRoundedRectangle (juce::Rectangle<float> (8.0f, 22.0f).withCentre ({ x, axis.bottom() - 25.0f + 11.0f }), 3.0f);
                g.setFont (VarnLookAndFeel::font (10.5f));
                g.drawText (formatHz (settings.crossovers[(size_t) j]),
                            juce::Rectangle<float> (x + 6.0f, axis.bottom() - 34.0f, 70.0f, 14.0f), juce::Justification::centredLeft, false);
            }
    }

    void KelvaneBandGraph::mouseMove (const juce::MouseEvent& e)
    {
        const auto target = findTarget (e.position);
        // Repaints on a change of target, not on each mouse move.
        if (! (target == hover))
        {
            hover = target;
            repaint();
        }
    }

    void KelvaneBandGraph::mouseExit (const juce::MouseEvent&)
    {
        hover = {};
        repaint();
    }

    // A press that misses the handles but lies in a band takes that band's threshold, so the thin
    // line needn't be hit and a threshold below the plot can still be fetched back. Any gesture
    // left over is closed first. A press outside the bands leaves kind at 0 and changes nothing.
    void KelvaneBandGraph::mouseDown (const juce::MouseEvent& e)
    {
        const auto settings = plugin.getSettings();
        gesture.reset();
        drag = findTarget (e.position);
        if (drag.kind == 0)
            for (int i = 0; i < settings.numBands; ++i)
                if (getBandArea (settings, i).contains (e.position))
                    drag = { 1, i };

        if (drag.kind == 2)
            gesture = std::make_unique<Gesture> (plugin, juce::StringArray { crossoverId (drag.index) });
        else if (drag.kind == 1)
        {
            // Stored before the callback, because the listener updates just the other views and
            // counts on this one being current.
            selected = drag.index;
            if (onBandSelected)
                onBandSelected (drag.index);
            repaint();
            gesture = std::make_unique<Gesture> (plugin, juce::StringArray { band (drag.index, "Threshold") });
        }
        // Applies the press position at once, so the value jumps to the pointer without waiting
        // for a move. It has to come after the gesture is made, so that this first change falls
        // within it.
        mouseDrag (e);
    }

    // Undoes levelToY for a threshold: 50 px below the top of a 200 px plot gives -18 dB. The
    // limit is -90 and not -72, so dragging on below the plot keeps lowering the threshold,
    // reaching -90 at 250 px. The height check avoids dividing by zero.
    void KelvaneBandGraph::mouseDrag (const juce::MouseEvent& e)
    {
        const auto axis = getAxis();
        if (drag.kind == 2)
            plugin.set (crossoverId (drag.index), (float) axis.frequencyAt (e.position.x));
        else if (drag.kind == 1 && axis.height > 0.0f)
            plugin.set (band (drag.index, "Threshold"), juce::jlimit (-90.0f, 0.0f, (e.position.y - axis.top) / axis.height * -72.0f));
        else
            return;
        repaint();
    }

    void KelvaneBandGraph::mouseUp (const juce::MouseEvent&)
    {
        drag = {};
        gesture.reset();
        repaint();
    }

    //==============================================================================
    KelvaneCurve::KelvaneCurve (KelvanePlugin& p)
        : plugin (p)
    {
        setRepaintsOnMouseActivity (true);
        setTooltip (TRANS ("Drag the threshold's point across, and the ratio's (at the right) up or down. The orange dot is the band's level now."));
    }

    // The plot is square, so that equal input and output levels form a true diagonal. The height
    // gives up 8 px above and 18 below for the labels; the width gives up 12 at the left and 8 at
    // the right. A component too small for that yields zero.
    float KelvaneCurve::side() const
    {
        return (float) std::max (0, std::min (getHeight() - 26, getWidth() - 20));
    }

    // Maps -72 dB to the left edge at 12 and 0 dB to the right edge. With a side of 200, -36 dB
    // falls at 112.
    float KelvaneCurve::inputToX (double db) const
    {
        return 12.0f + side() * (float) ((db + 72.0) / 72.0);
    }

    // Clamped, unlike inputToX, so a handle whose output passes 0 dB rests on the top edge where
    // it can still be grabbed.
    float KelvaneCurve::outputToY (double db) const
    {
        const float s = side();
        return 8.0f + s - s * (float) ((juce::jlimit (-72.0, 0.0, db) + 72.0) / 72.0);
    }

    // Handle 1 sits at the threshold's input level and handle 2 at 0 dB input, on the right edge.
    // Both heights are input plus compression plus gain, the same sum as the drawn curve, so
    // within the output range the handles lie on it, with the knee's effect at the threshold
    // included.
    juce::Point<float> KelvaneCurve::handlePosition (int handle) const
    {
        const auto b = plugin.getSettings().bands[(size_t) shownBand];
        if (handle == 1)
            return { inputToX (b.threshold), outputToY (b.threshold + Kelvane::getCompressionDb (b, b.threshold) + b.gain) };
        return { 12.0f + side(), outputToY (Kelvane::getCompressionDb (b, 0.0) + b.gain) };
    }

    int KelvaneCurve::findHandle (juce::Point<float> p) const
    {
        // The threshold wins when the two handles overlap. The 11 px reach is wider than the drawn
        // 6.5 px radius, making them easier to catch.
        if (p.getDistanceFrom (handlePosition (1)) <= 11.0f)
            return 1;
        if (p.getDistanceFrom (handlePosition (2)) <= 11.0f)
            return 2;
        return 0;
    }

    void KelvaneCurve::paint (juce::Graphics& g)
    {
        const auto settings = plugin.getSettings();
        const int shown = juce::jlimit (0, settings.numBands - 1, shownBand);
        const auto& b = settings.bands[(size_t) shown];
        const float s = side();
        // The same mapping as outputToY but without the clamp: a curve that leaves the plot keeps
        // its slope and is cut by the clip region, where clamping would flatten it along the edge.
        const auto curveY = [&] (double d) { return 8.0f + s - s * (float) ((d + Kelvane::getCompressionDb (b, d) + b.gain + 72.0) / 72.0); };

        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setFont (VarnLookAndFeel::font (10.5f));

        for (int d = -72; d <= 0; d += 12)
        {
            const float x = std::round (inputToX (d)), y = std::round (outputToY (d));
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.7f));
            g.drawLine (x, 8.0f, x, 8.0f + s);
            g.drawLine (12.0f, y, 12.0f + s, y);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (juce::String (d), juce::Rectangle<float> (x - 16.0f, s + 10.0f, 32.0f, 14.0f), juce::Justification::centredTop, false);
        }

        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (juce::Rectangle<float> (12.0f, 8.0f, s, s).getSmallestIntegerContainer());

            juce::Path diagonal, dashed;
            // The dashed line marks output equal to input, for comparison with the curve.
            diagonal.startNewSubPath (12.0f, 8.0f + s);
            diagonal.lineTo (12.0f + s, 8.0f);
            const float dashes[] = { 3.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, diagonal, dashes, 2);
            g.setColour (VarnLookAndFeel::dim.withAlpha (0.6f));
            g.fillPath (dashed);

            juce::Path curve;
            bool started = false;
            for (float x = 12.0f; x <= 12.0f + s; x += 1.0f)
            {
                // One sample per pixel, turning x back into an input level. The minimum of 1
                // prevents 0 / 0 when the side is zero, since the loop still runs once then.
                const double d = (x - 12.0f) / std::max (s, 1.0f) * 72.0 - 72.0;
                if (std::exchange (started, true))
                    curve.lineTo (x, curveY (d));
                else
                    curve.startNewSubPath (x, curveY (d));
            }
            g.setColour (b.bypass ? VarnLookAndFeel::dim : VarnLookAndFeel::accent);
            g.strokePath (curve, juce::PathStrokeType (2.0f));

            // The dot is placed on the static curve at the measured level, so it doesn't show the
            // output as it is after attack and release. At -72 dB or lower it's left out.
            const float m = levelOf (plugin.getEngine().bandLevels[(size_t) shown]);
            if (m > -72.0f)
            {
                g.setColour (reductionColour);
                g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ inputToX (m), curveY (m) }));
            }
        }

        // The dragged handle stays lit even if the pointer crosses the other one. The circles are
        // drawn after the clip has ended, so they stay whole at the plot's edges.
        const int lit = drag != 0 ? drag : hover;
        for (const int handle : { 1, 2 })
        {
            const auto circle = juce::Rectangle<float> (13.0f, 13.0f).withCentre (handlePosition (handle));
            g.setColour (handle == lit ? VarnLookAndFeel::accent.brighter (0.4f) : VarnLookAndFeel::accent);
            g.fillEllipse (circle);
            g.setColour (VarnLookAndFeel::accent.brighter (0.7f));
            g.drawEllipse (circle, 1.0f);
        }

        auto caption = juce::String (b.threshold, 1) + " dB, " + Kelvane::formatRatio (b.ratio);
        if (b.ratio < 1.0)
            caption = juce::String (TRANS ("{0} (expands)")).replace ("{0}", caption);
        if (settings.numBands > 1)
            caption = juce::String ("{0}: {1}").replace ("{0}", kelvaneBandName (shown)).replace ("{1}", caption);
        g.setColour (VarnLookAndFeel::text);
        g.setFont (VarnLookAndFeel::font (11.5f));
        g.drawText (caption, juce::Rectangle<float> (18.0f, 12.0f, std::max (s - 12.0f, 0.0f), std::max (s - 8.0f, 0.0f)),
                    juce::Justification::topLeft, true);
    }

    void KelvaneCurve::mouseMove (const juce::MouseEvent& e)
    {
        const int handle = findHandle (e.position);
        if (handle != hover)
        {
            hover = handle;
            repaint();
        }
    }

    void KelvaneCurve::mouseExit (const juce::MouseEvent&)
    {
        hover = 0;
        repaint();
    }

    // A press away from the handles chooses by side: right of the threshold it takes the ratio,
    // otherwise the threshold. With a threshold of -20 dB, a press at -10 dB input drags the
    // ratio. Outside the plot it returns with drag at 0 and no gesture. The bounds check can't
    // pass with a zero side, so the division after it is defined.
    void KelvaneCurve::mouseDown (const juce::MouseEvent& e)
    {
        gesture.reset();
        const float s = side();
        const auto p = e.position;
        drag = findHandle (p);
        if (drag == 0)
        {
            if (p.x < 12.0f || p.x >= 12.0f + s || p.y < 8.0f || p.y >= 8.0f + s)
                return;
            const double input = (p.x - 12.0f) / s * 72.0 - 72.0;
            drag = input > plugin.getSettings().bands[(size_t) shownBand].threshold ? 2 : 1;
        }
        // Keeps the distance between handle and pointer, so the value doesn't jump on the press,
        // even when it's far from the handle.
        grabOffset = handlePosition (drag) - p;
        gesture = std::make_unique<Gesture> (plugin, juce::StringArray { band (shownBand, drag == 2 ? "Ratio" : "Threshold") });
        repaint();
    }

    void KelvaneCurve::mouseDrag (const juce::MouseEvent& e)
    {
        const float s = side();
        if (drag == 0 || s <= 0.0f)
            return;

        const auto b = plugin.getSettings().bands[(size_t) shownBand];
        if (drag == 1)
        {
            plugin.set (band (shownBand, "Threshold"),
                        (float) juce::jlimit (-90.0, 0.0, (e.position.x + grabOffset.x - 12.0) / s * 72.0 - 72.0));
        }
        else
        {
            // Undoes outputToY to get the output wanted at 0 dB input. Less the gain and the
            // threshold, that is the output's rise above the threshold, and the input's rise is
            // -threshold. With a threshold of -24, no gain and an output of -18, the excess is 6
            // and the ratio 24 / 6 = 4. Knee and maximum compression don't enter into it.
            const double o = (s + 8.0 - (e.position.y + grabOffset.y)) / s * 72.0 - 72.0;
            const double excess = o - b.gain - b.threshold;
            // An output at or under the threshold would need an infinite or negative ratio, so it
            // takes the upper limit of 50. An excess larger than -threshold gives a ratio below 1,
            // which expands.
            const double ratio = excess <= 0.05 ? 50.0 : -b.threshold / excess;
            plugin.set (band (shownBand, "Ratio"), (float) juce::jlimit (0.05, 50.0, ratio));
        }
        repaint();
    }

    // Dropping the gesture here makes press, drags and release one edit, and a drag of 0 hands the
    // highlight back to hover.
    void KelvaneCurve::mouseUp (const juce::MouseEvent&)
    {
        drag = 0;
        gesture.reset();
        repaint();
    }
}
