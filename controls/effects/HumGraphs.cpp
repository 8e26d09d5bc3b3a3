/*
 * Draws the hum remover's two displays and turns mouse drags on the larger one into settings. The
 * graph reads the settings from the plugin whenever it paints or tests the mouse, whereas levels,
 * reductions and spectra are put into its fields from outside. Painting and hit testing go through
 * the same coordinate functions, so a handle is grabbed where it is drawn. A press picks a target
 * and opens a gesture, dragging writes that target's parameter, and release closes the gesture.
 * The meter just draws the two levels it has been given.
 */
#include "controls/effects/HumGraphs.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    namespace
    {
        // No target maps to the amount as well, in step with mouseDown(), where a press on empty
        // space takes hold of the amount line.
        const char* parameterOf (int target)
        {
            switch (target)
            {
                case HumGraph::harmonicColumn: return "frequency";
                case HumGraph::rumbleEdge:     return "rumble";
                default:                       return "amount";
            }
        }
    }

    HumGraph::HumGraph (HumAndRumblePlugin& p)
        : plugin (p)
    {
        heard.fill (-120.0f);
        reduction.fill (0.0f);
        setRepaintsOnMouseActivity (true);
        setTooltip (TRANS ("Bars rise with the hum heard at each harmonic; the reduction hangs from the top. Drag the Amount "
                           "line up or down, a harmonic across to tune the frequency, or the rumble edge across."));
    }

    juce::Rectangle<float> HumGraph::getPlot() const
    {
        // The margins leave 34 on the left for the dB labels, 24 above for the harmonics, 20 below
        // for the frequencies and 12 on the right.
        return { 34.0f, 24.0f, (float) std::max (getWidth() - 46, 0), (float) std::max (getHeight() - 44, 0) };
    }

    double HumGraph::topHz() const
    {
        // The scale ends at 1000 Hz unless the highest harmonic lies beyond it: 60 Hz with 16
        // harmonics reaches 960 and stays, with 17 it reaches 1020 and the scale goes to 2000.
        return plugin.get ("frequency") * std::round (plugin.get ("harmonics")) > 1000.0 ? 2000.0 : 1000.0;
    }

    int HumGraph::shownHarmonics() const
    {
        // Counts the harmonics that fit on the scale: at 200 Hz with 12 of them the scale ends at
        // 2000 and 10 are shown. paint() indexes heard and reduction by this count, so it must not
        // exceed their length.
        const double f0 = plugin.get ("frequency"), top = topHz();
        const int count = juce::roundToInt (plugin.get ("harmonics"));
        int shown = 0;
        while (shown < count && (shown + 1) * f0 <= top)
            ++shown;
        return shown;
    }

    float HumGraph::xOf (double hz) const
    {
        const auto plot = getPlot();
        // Logarithmic from 20 Hz at the left edge, so equal ratios take equal widths; on a 1000 Hz
        // scale about 141 Hz is in the middle. The frequency must be above zero, and it isn't
        // clamped: one outside the scale lands outside the plot.
        return plot.getX() + plot.getWidth() * (float) (std::log (hz / 20.0) / std::log (topHz() / 20.0));
    }

    double HumGraph::frequencyAt (float x) const
    {
        const auto plot = getPlot();
        // The inverse of xOf(), but held to the plot: a position beyond an edge gives that edge's
        // frequency, and a plot without width gives 20 Hz.
        const double t = plot.getWidth() > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((x - plot.getX()) / plot.getWidth())) : 0.0;
        return 20.0 * std::pow (topHz() / 20.0, t);
    }

    float HumGraph::levelToY (float db) const
    {
        const auto plot = getPlot();
        // 0 dB is the top and -120 the bottom, so -30 lies a quarter of the way down. Callers
        // clamp where it matters.
        return plot.getY() + plot.getHeight() * db / -120.0f;
    }

    float HumGraph::amountY() const
    {
        const auto plot = getPlot();
        // Measured downwards on the same 120 dB span as the reduction bars, so line and bars
        // compare directly: an amount of 30 dB lies a quarter of the way down.
        return plot.getY() + plot.getHeight() * plugin.get ("amount") / 120.0f;
    }

    HumGraph::Target HumGraph::findTarget (juce::Point<float> p) const
    {
        // The order settles overlaps: the amount line wins within 6 pixels, then the rumble edge,
        // then a harmonic within 8. The rumble edge counts just in the lowest 30 pixels, where its
        // handle is, so a harmonic at the same place can still be taken higher up. With rumble
        // off, its edge waits at 20 Hz and can be dragged from there.
        const auto plot = getPlot();
        if (std::abs (p.y - amountY()) < 6.0f)
            return amountLine;
        if (std::abs (p.x - xOf (std::max (20.0f, plugin.get ("rumble")))) < 6.0f && p.y > plot.getBottom() - 30.0f)
            return rumbleEdge;
        const double f0 = plugin.get ("frequency");
        for (int i = 1; i <= juce::roundToInt (plugin.get ("harmonics")); ++i)
            if (std::abs (p.x - xOf (i * f0)) <= 8.0f)
                return harmonicColumn;
        return none;
    }

    juce::Path HumGraph::curve (const std::vector<float>& values) const
    {
        juce::Path path;
        bool started = false;
        const int n = (int) values.size();
        // Interpolation needs two neighbouring bins. paint() takes the empty path to mean there is
        // no spectrum.
        if (n < 2)
            return path;
        const auto plot = getPlot();
        for (float x = plot.getX(); x <= plot.getRight(); x += 2.0f)
        {
            // Each point stands for 2 pixels. Where these span several bins the loudest is taken,
            // so a narrow peak isn't skipped: 10.2 to 13.7 covers bins 11, 12 and 13. Where bins
            // are sparse the value is interpolated: 3.2 to 3.6 has its middle at 3.4, giving 0.6
            // of bin 3 and 0.4 of bin 4.
            const double lo = frequencyAt (x - 1.0f) / binHz, hi = frequencyAt (x + 1.0f) / binHz;
            float value = floorDb;
            if (std::floor (hi) > std::ceil (lo))
            {
                for (int k = (int) std::ceil (lo); k <= std::min ((int) std::floor (hi), n - 1); ++k)
                    value = std::max (value, values[(size_t) k]);
            }
            else
            {
                const double m = juce::jlimit (0.0, (double) (n - 1), (lo + hi) / 2.0);
                // Stops at n - 2 so that i + 1 exists; at the very last bin t is then 1 and that
                // bin's value is used whole.
                const int i = std::min (n - 2, (int) std::floor (m));
                const double t = m - i;
                value = (float) (values[(size_t) i] * (1.0 - t) + values[(size_t) i + 1] * t);
            }
            const juce::Point<float> point (x, juce::jlimit (plot.getY(), plot.getBottom(), levelToY (value)));
            if (std::exchange (started, true))
                path.lineTo (point);
            else
                path.startNewSubPath (point);
        }
        return path;
    }

    void HumGraph::paint (juce::Graphics& g)
    {
        const auto plot = getPlot();
        const double top = topHz();

        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setFont (VarnLookAndFeel::font (10.5f));

        for (const double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0 })
        {
            if (hz > top)
                break;
            const float x = std::round (xOf (hz));
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.7f));
            g.drawLine (x, plot.getY(), x, plot.getBottom());
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (formatHz (hz), juce::Rectangle<float> (x - 30.0f, plot.getBottom() + 3.0f, 60.0f, 14.0f),
                        juce::Justification::centredTop, false);
        }
        for (int db = 0; db >= -120; db -= 20)
        {
            const float y = levelToY ((float) db);
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.5f));
            g.drawLine (plot.getX(), y, plot.getRight(), y);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (juce::String (db), juce::Rectangle<float> (0.0f, y - 7.0f, plot.getX() - 6.0f, 14.0f),
                        juce::Justification::centredRight, false);
        }

        const auto in = curve (inputDisplay), out = curve (outputDisplay);
        if (! in.isEmpty())
        {
            g.setColour (VarnLookAndFeel::text.withAlpha (0.1f));
            g.fillPath (closedDownTo (in, plot.getBottom()));
        }

        const float rumble = plugin.get ("rumble");
        const bool rumbleLit = hover == rumbleEdge || drag == rumbleEdge;
        // Below 20 Hz the filter counts as off: the line is parked dimly at the left edge and no
        // area is shaded.
        const float rumbleX = xOf (std::max (rumble, 20.0f));
        if (rumble >= 20.0f)
        {
            g.setColour (rumbleColour.withAlpha (0.16f));
            g.fillRect (juce::Rectangle<float> (plot.getX(), plot.getY(), std::max (0.0f, rumbleX - plot.getX()), plot.getHeight()));
            g.setColour (rumbleColour.withAlpha (rumbleLit ? 1.0f : 0.8f));
        }
        else
            g.setColour (VarnLookAndFeel::dim.withAlpha (rumbleLit ? 0.9f : 0.4f));
        g.drawLine (rumbleX, plot.getY(), rumbleX, plot.getBottom());
        g.fillRoundedRectangle (juce::Rectangle<float> (8.0f, 22.0f).withCentre ({ rumbleX, plot.getBottom() - 25.0f + 11.0f }), 3.0f);
        g.drawText (TRANS ("Rumble"), juce::Rectangle<float> (rumbleX + 6.0f, plot.getBottom() - 34.0f, 60.0f, 14.0f),
                    juce::Justification::centredLeft, false);

        const double f0 = plugin.get ("frequency");
        const int count = shownHarmonics();
        const bool harmonicLit = hover == harmonicColumn || drag == harmonicColumn;
        // Far to the left, so the first label is drawn whatever its position. Harmonics crowd
        // together towards the right of the logarithmic scale, and a label that would start less
        // than 4 pixels after the last one drawn is left out.
        float lastLabelRight = -1.0e9f;
        for (int i = 1; i <= count; ++i)
        {
            const float x = xOf (i * f0);
            g.setColour (VarnLookAndFeel::outline.withAlpha (harmonicLit ? 0.7f : 0.35f));
            g.fillRect (x - 5.0f, plot.getY(), 10.0f, plot.getHeight());

            const float heardY = levelToY (juce::jlimit (-120.0f, 0.0f, heard[(size_t) i - 1]));
            g.setColour (humColour.withAlpha (0.55f));
            g.fillRect (x - 5.0f, heardY, 10.0f, std::max (0.0f, plot.getBottom() - heardY));

            // Hangs from the top on the 120 dB span: 12 dB covers a tenth of the height. Up to 0.1
            // dB nothing is drawn.
            const float taken = reduction[(size_t) i - 1];
            if (taken > 0.1f)
            {
                g.setColour (takenColour.withAlpha (0.7f));
                g.fillRect (x - 5.0f, plot.getY(), 10.0f, plot.getHeight() * std::min (taken, 120.0f) / 120.0f);
            }

            const auto label = i == 1 ? formatHz (f0) : juce::String (i) + "x";
            const float half = g.getCurrentFont().getStringWidthFloat (label) / 2.0f;
            if (x - half >= lastLabelRight + 4.0f)
            {
                g.setColour (harmonicLit ? VarnLookAndFeel::text : VarnLookAndFeel::dim);
                g.drawText (label, juce::Rectangle<float> (x - 25.0f, plot.getY() - 17.0f, 50.0f, 14.0f), juce::Justification::centred, false);
                lastLabelRight = x + half;
            }
        }

        if (! in.isEmpty())
        {
            g.setColour (takenColour.withAlpha (0.35f));
            g.fillPath (regionBetween (in, out));
            g.setColour (VarnLookAndFeel::text.withAlpha (0.35f));
            g.strokePath (in, juce::PathStrokeType (1.0f));
            g.setColour (VarnLookAndFeel::accent);
            g.strokePath (out, juce::PathStrokeType (1.5f));
        }

        const float y = amountY();
        const bool amountLit = hover == amountLine || drag == amountLine;
        g.setColour (amountLit ? VarnLookAndFeel::accent.brighter (0.4f) : VarnLookAndFeel::accent);
        g.fillRect (plot.getX(), y - 1.0f, plot.getWidth(), 2.0f);
        g.fillRoundedRectangle (juce::Rectangle<float> (plot.getRight() - 43.0f, y - 4.0f, 26.0f, 8.0f), 3.0f);
        g.setFont (VarnLookAndFeel::font (11.5f, "SemiBold"));
        g.drawText (juce::String (TRANS ("Amount {0} dB")).replace ("{0}", juce::String (plugin.get ("amount"), 1)),
                    juce::Rectangle<float> (plot.getRight() - 160.0f, y + 4.0f, 150.0f, 16.0f), juce::Justification::centredRight, false);
    }

    void HumGraph::mouseMove (const juce::MouseEvent& e)
    {
        const int target = findTarget (e.position);
        if (target != hover)
        {
            hover = target;
            repaint();
        }
    }

    void HumGraph::mouseExit (const juce::MouseEvent&)
    {
        hover = none;
        repaint();
    }

    void HumGraph::mouseDown (const juce::MouseEvent& e)
    {
        // Closes a gesture that may still be open before the next is created; the assignment below
        // would build the new one first and end the old one after it.
        gesture.reset();
        drag = findTarget (e.position);
        // Empty space acts as the amount line, which jumps to the pointer because mouseDrag() is
        // called straight away.
        if (drag == none)
            drag = amountLine;
        // Remembers which harmonic was taken: a press at 148 Hz with the hum at 50 gives 2.96, so
        // the third, and dragging it to 156 sets 156 / 3 = 52 Hz. The number stays fixed for the
        // drag, and its minimum of 1 keeps it a valid divisor.
        if (drag == harmonicColumn)
            harmonic = std::max (1, juce::roundToInt (frequencyAt (e.position.x) / plugin.get ("frequency")));
        gesture = std::make_unique<Gesture> (plugin, juce::StringArray { parameterOf (drag) });
        mouseDrag (e);
    }

    void HumGraph::mouseDrag (const juce::MouseEvent& e)
    {
        const auto plot = getPlot();
        // The pointer's place sets the value outright. A quarter of the way down gives an amount
        // of 30 dB, and from halfway down it stays at 60. The hum frequency is kept to 20 to 200
        // Hz. Rumble goes up to 500 Hz and switches to 0, off, below 20.5, so the left edge is
        // easy to hit.
        const double f = frequencyAt (e.position.x);
        if (drag == amountLine && plot.getHeight() > 0.0f)
            plugin.set ("amount", juce::jlimit (0.0f, 60.0f, (e.position.y - plot.getY()) / plot.getHeight() * 120.0f));
        else if (drag == harmonicColumn)
            plugin.set ("frequency", (float) juce::jlimit (20.0, 200.0, f / harmonic));
        else if (drag == rumbleEdge)
            plugin.set ("rumble", f < 20.5 ? 0.0f : (float) std::min (f, 500.0));
        else
            return;
        repaint();
    }

    void HumGraph::mouseUp (const juce::MouseEvent&)
    {
        drag = none;
        gesture.reset();
        repaint();
    }

    void HumGraph::mouseDoubleClick (const juce::MouseEvent& e)
    {
        // Resets whatever lies under the pointer to its default; on empty space that is the
        // amount.
        const juce::String id = parameterOf (findTarget (e.position));
        Gesture edit (plugin, { id });
        if (auto* parameter = findParameter (plugin, id))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    //==============================================================================
    HumMeter::HumMeter (HumAndRumblePlugin& p)
        : plugin (p)
    {
        setTooltip (TRANS ("The hum coming in, and what's left of it going out"));
    }

    void HumMeter::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (bounds, 4.0f);

        const float m = std::max (bounds.getHeight() - 24.0f, 0.0f);
        const juce::Rectangle<float> inner (14.0f, 12.0f, std::max (bounds.getWidth() - 28.0f, 0.0f), m);
        const float columnWidth = std::min (inner.getWidth(), 120.0f);
        const auto column = inner.withLeft (inner.getRight() - columnWidth);
        const auto upper = column.withHeight (column.getHeight() * 0.62f);

        g.setFont (VarnLookAndFeel::font (26.0f, "SemiBold"));
        // An input of -100 is what the editor hands over when no harmonic was heard. The figure is
        // out minus in, so a reduction reads as negative: -37 in and -57 out show "-20.0 dB".
        if (in > -100.0f)
        {
            g.setColour (VarnLookAndFeel::text);
            g.drawText (juce::String (out - in, 1) + " dB", upper, juce::Justification::centredBottom, false);
        }
        else
        {
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (TRANS ("No hum"), upper, juce::Justification::centredBottom, false);
        }
        g.setColour (VarnLookAndFeel::dim);
        g.setFont (VarnLookAndFeel::font (11.5f));
        g.drawText (TRANS ("Hum reduction"), column.withTop (upper.getBottom()), juce::Justification::centredTop, false);

        const float rowsWidth = std::max (0.0f, inner.getWidth() - columnWidth - 16.0f);
        // Two bars with 16 between them: a component 96 tall leaves 72 inside its margins, and so
        // 28 for each row.
        const float rowHeight = std::max (0.0f, std::min (m, (m - 16.0f) / 2.0f));
        const struct { const char* label; float value; juce::Colour colour; } rows[] = {
            { "In", in, HumGraph::humColour },
            { "Out", out, VarnLookAndFeel::accent },
        };
        float y = inner.getY();
        for (const auto& row : rows)
        {
            g.setColour (VarnLookAndFeel::dim);
            g.setFont (VarnLookAndFeel::font (11.5f));
            g.drawText (TRANS (row.label), juce::Rectangle<float> (inner.getX(), y, 30.0f, rowHeight), juce::Justification::centredLeft, false);

            const juce::Rectangle<float> track (inner.getX() + 30.0f, y + 3.0f, std::max (0.0f, rowsWidth - 30.0f),
                                                std::max (0.0f, rowHeight - 6.0f));
            g.setColour (VarnLookAndFeel::window);
            g.fillRoundedRectangle (track, 3.0f);
            g.setColour (row.colour);
            g.fillRoundedRectangle (track.withWidth (track.getWidth() * juce::jlimit (0.0f, 1.0f, (row.value + 100.0f) / 100.0f)), 3.0f);
            // Holds the lower bar's track once the loop is done, which is where the scale below
            // takes its position and width from.
            barArea = track;
            y += rowHeight + 16.0f;
        }

        g.setColour (VarnLookAndFeel::dim);
        g.setFont (VarnLookAndFeel::font (10.0f));
        for (int value = -100; value <= 0; value += 20)
        {
            // The same mapping as the bars' fill, -100 at the left and 0 at the right, so -40
            // stands 60% of the way along.
            const float x = barArea.getX() + barArea.getWidth() * (value + 100.0f) / 100.0f;
            g.drawText (juce::String (value), juce::Rectangle<float> (x - 20.0f, barArea.getBottom() + 3.0f + 2.0f, 40.0f, 12.0f),
                        juce::Justification::centred, false);
        }
    }
}
