/*
 * Draws the EQ's curves and spectra and turns mouse input into parameter changes. Band values are
 * read from the plugin when needed and written back through plugin.set(), so the graph keeps no
 * settings of its own. getAxis(), gainToY() and getPoint() map values to pixels for drawing and
 * hit testing alike, which keeps the points where the pointer finds them. A press on a point opens
 * gesture, mouseDrag() writes within it and mouseUp() closes it. Separately, a timer moves spectra
 * from the two taps into inputDisplay and outputDisplay for paint().
 */
#include "controls/effects/BrimtoneGraph.h"

#include "app/look/VarnLookAndFeel.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using Shape = Brimtone::Shape;

        // For these shapes a point's height is the band's own gain and can be dragged. The others,
        // off included, get their height from the response or the 0 dB line and ignore vertical
        // drags.
        bool usesGain (Shape shape)
        {
            return shape == Shape::bell || shape == Shape::lowShelf || shape == Shape::highShelf;
        }

        bool isActive (const Brimtone::Band& band)
        {
            return band.shape != Shape::off && ! band.bypass;
        }

        // Shared by the curves and the points, so the two agree and don't shift with the rate the
        // audio runs at.
        constexpr double responseRate = 96000.0;
    }

    BrimtoneGraph::BrimtoneGraph (BrimtonePlugin& p)
        : plugin (p)
    {
        plugin.spectrumWanted = true;
        setRepaintsOnMouseActivity (true);
        startTimerHz (30);
    }

    BrimtoneGraph::~BrimtoneGraph()
    {
        stopTimer();
        // Ends the gesture if the graph is closed in the middle of a drag.
        gesture.reset();
        plugin.spectrumWanted = false;
    }

    juce::Colour BrimtoneGraph::bandColour (int band)
    {
        static const juce::uint32 colours[] = { 0xffb07cff, 0xff5fd39a, 0xff3fc8e0, 0xffffb84d, 0xffff7a8a, 0xffc9e05f };
        // The 5 is the last index of the table. A further band needs a new colour and a new limit,
        // or it repeats the last colour.
        return juce::Colour (colours[juce::jlimit (0, 5, band)]);
    }

    //==============================================================================
    FrequencyAxis BrimtoneGraph::getAxis() const
    {
        // Leaves 34 pixels at the left for the dB labels, 10 above, 12 at the right and 20 below.
        // A 400 by 270 component gives a plot of 354 by 240; one smaller than the margins gives 0,
        // not a negative size.
        return { 34.0f, 10.0f, (float) std::max (0, getWidth() - 46), (float) std::max (0, getHeight() - 30) };
    }

    float BrimtoneGraph::gainToY (double db) const
    {
        const auto axis = getAxis();
        // The plot spans -24 to +24 dB with 0 in the middle. With top 10 and height 240 a dB is 5
        // pixels, so +12 dB lands at 130 - 60 = 70. Values beyond 24 fall outside the plot, and
        // callers limit or clip them.
        return axis.top + axis.height / 2.0f - (axis.height / 2.0f) * (float) (db / 24.0);
    }

    juce::Point<float> BrimtoneGraph::getPoint (const Brimtone::Settings& settings, int band) const
    {
        const auto& b = settings.bands[(size_t) band];
        const float x = getAxis().xOf (b.frequency);
        double db = b.gain;
        // Without a gain of its own, an active band's point sits on the combined response of the
        // bands at its frequency. The input and output gains are taken off again so that level
        // changes don't move it. An inactive one rests at 0 dB.
        if (! usesGain (b.shape))
            db = isActive (b) ? Brimtone::getResponseDb (settings, b.frequency, responseRate) - settings.inputGain - settings.outputGain
                              : 0.0;
        // A deep cut would put the point out of reach, so -40 dB is pinned to the bottom edge at
        // -24.
        return { x, gainToY (juce::jlimit (-24.0, 24.0, db)) };
    }

    int BrimtoneGraph::findBand (juce::Point<float> position, float radius) const
    {
        const auto settings = plugin.getSettings();
        int found = -1;
        float best = radius;
        for (int k = 0; k < Brimtone::numBands; ++k)
        {
            // Starting at the selected band makes it win near ties: with 3 selected the order is
            // 3, 4, 5, 0, 1, 2.
            const int band = (selectedBand + k) % Brimtone::numBands;
            const float distance = getPoint (settings, band).getDistanceFrom (position);
            // A later band must be more than half a pixel closer to take over. If the first is 6.0
            // away, one at 5.7 loses and one at 5.4 wins. The margin applies to the radius too, so
            // 12 accepts distances below 11.5, and -1 means no band was that close.
            if (distance < best - 0.5f)
            {
                found = band;
                best = distance;
            }
        }
        return found;
    }

    juce::Path BrimtoneGraph::responsePath (const Brimtone::Settings& settings) const
    {
        const auto axis = getAxis();
        juce::Path path;
        bool started = false;
        for (float x = axis.left; x <= axis.right(); x += 1.5f)
        {
            // The limit is wider than the plot's 24 dB, so a steep curve runs out through the edge
            // and is clipped in paint(), where a limit of 24 would draw a flat line along the
            // border.
            const double db = juce::jlimit (-60.0, 60.0, Brimtone::getResponseDb (settings, axis.frequencyAt (x), responseRate));
            const juce::Point<float> point (x, gainToY (db));
            // exchange() returns the old value, so just the first point starts the sub-path.
            if (std::exchange (started, true))
                path.lineTo (point);
            else
                path.startNewSubPath (point);
        }
        return path;
    }

    std::vector<juce::Point<float>> BrimtoneGraph::spectrumPoints (const std::vector<float>& spectrum, const FrequencyAxis& axis) const
    {
        std::vector<juce::Point<float>> points;
        const int n = (int) spectrum.size();
        // The interpolation below needs two neighbouring bins. Callers take an empty result to
        // mean there is nothing to draw.
        if (n < 2)
            return points;

        // The input tap's rate serves the output spectrum as well.
        const double binWidth = plugin.inputTap.sampleRate.load() / SpectrumTap::fftSize;
        const auto clampedHz = [&] (float x) { return juce::jlimit (20.0, 20000.0, axis.frequencyAt (x)); };
        std::vector<float> values;
        std::vector<float> xs;
        for (float x = axis.left; x <= axis.right(); x += 2.0f)
        {
            // The range of bins, as fractions, covered by one pixel either side of x.
            const double lo = clampedHz (x - 1.0f) / binWidth, hi = clampedHz (x + 1.0f) / binWidth;
            float value = -200.0f;
            // When the range holds at least two whole bins the loudest wins, so narrow peaks
            // survive at high frequencies: 100.3 to 104.8 takes the maximum of bins 101 to 104.
            if (std::floor (hi) > std::ceil (lo))
            {
                for (int k = (int) std::ceil (lo); k <= std::min ((int) std::floor (hi), n - 1); ++k)
                    value = std::max (value, spectrum[(size_t) k]);
            }
            else
            {
                // Where bins are wider than the step, the value is interpolated to avoid a
                // staircase: 10.2 to 10.6 gives m = 10.4, so 0.6 of bin 10 plus 0.4 of bin 11.
                // Limiting i to n - 2 keeps i + 1 inside the vector.
                const double m = juce::jlimit (0.0, (double) (n - 1), (lo + hi) / 2.0);
                const int i = std::min ((int) std::floor (m), n - 2);
                const double t = m - i;
                value = (float) (spectrum[(size_t) i] * (1.0 - t) + spectrum[(size_t) i + 1] * t);
            }
            // Tilts the display by 4.5 dB per octave around 1 kHz: 2 kHz is raised by 4.5 and 250
            // Hz lowered by 9.
            value += 4.5f * (float) std::log2 (axis.frequencyAt (x) / 1000.0);
            values.push_back (value);
            xs.push_back (x);
        }

        for (size_t k = 0; k < values.size(); ++k)
        {
            float sum = 0.0f;
            int count = 0;
            // Averages up to five neighbouring values. At the ends fewer exist, so the sum is
            // divided by count: the first point uses three.
            for (size_t j = k >= 2 ? k - 2 : 0; j <= std::min (values.size() - 1, k + 2); ++j, ++count)
                sum += values[j];
            // The spectrum has its own scale, 0 dB at the top and -90 at the bottom, so an average
            // of -45 is drawn halfway down. The labels in paint() use the same 90 and have to
            // change with it.
            const float y = axis.top + axis.height * (-(sum / (float) count) / 90.0f);
            points.emplace_back (xs[k], juce::jlimit (axis.top, axis.bottom(), y));
        }
        return points;
    }

    juce::Path BrimtoneGraph::line (const std::vector<juce::Point<float>>& points)
    {
        juce::Path path;
        for (size_t k = 0; k < points.size(); ++k)
        {
            if (k == 0)
                path.startNewSubPath (points[k]);
            else
                path.lineTo (points[k]);
        }
        return path;
    }

    //==============================================================================
    void BrimtoneGraph::paint (juce::Graphics& g)
    {
        const auto axis = getAxis();
        const juce::Rectangle<float> plot (axis.left, axis.top, axis.width, axis.height);
        const auto settings = plugin.getSettings();

        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        axis.drawGrid (g);

        g.setFont (VarnLookAndFeel::font (10.5f));
        for (int db = -18; db <= 18; db += 6)
        {
            const float y = std::round (gainToY (db));
            g.setColour (db == 0 ? VarnLookAndFeel::dim.withAlpha (0.5f) : VarnLookAndFeel::outline.withAlpha (0.7f));
            g.drawLine (axis.left, y, axis.right(), y);
            g.setColour (VarnLookAndFeel::dim);
            g.drawText (db > 0 ? "+" + juce::String (db) : juce::String (db),
                        juce::Rectangle<float> (0.0f, y - 7.0f, axis.left - 6.0f, 14.0f), juce::Justification::centredRight, false);
        }

        if (hasSpectrum)
        {
            // The clip ends with this block, so the hint, the points and the readout drawn later
            // aren't cut.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (plot.getSmallestIntegerContainer());
            const auto in = spectrumPoints (inputDisplay, axis), out = spectrumPoints (outputDisplay, axis);

            // Both lists use the same x positions, so their sizes differ only when one is empty,
            // and then there is no region to fill.
            if (! in.empty() && in.size() == out.size())
            {
                g.setColour (VarnLookAndFeel::accent.withAlpha (0.3f));
                g.fillPath (regionBetween (line (in), line (out)));
            }
            if (! out.empty())
            {
                g.setColour (VarnLookAndFeel::field.interpolatedWith (VarnLookAndFeel::text, 0.17f).withAlpha (0.85f));
                g.fillPath (closedDownTo (line (out), axis.bottom()));
                g.setColour (VarnLookAndFeel::text.withAlpha (0.45f));
                g.strokePath (line (out), juce::PathStrokeType (1.0f));
            }
            if (! in.empty())
            {
                g.setColour (VarnLookAndFeel::dim.withAlpha (0.35f));
                g.strokePath (line (in), juce::PathStrokeType (0.8f));
            }

            g.setFont (VarnLookAndFeel::font (10.0f));
            g.setColour (VarnLookAndFeel::dim.withAlpha (0.6f));
            for (int n = 10; n <= 90; n += 10)
            {
                const float y = juce::jlimit (axis.top, axis.bottom(), axis.top + axis.height * (float) n / 90.0f);
                g.drawText (juce::String (-n), juce::Rectangle<float> (axis.right() - 30.0f, y - 7.0f, 26.0f, 14.0f),
                            juce::Justification::centredRight, false);
            }
        }

        const juce::Rectangle<float> textArea (axis.left + 8.0f, axis.top + 6.0f, std::max (0.0f, axis.width - 16.0f),
                                               std::max (0.0f, axis.height - 12.0f));
        g.setColour (VarnLookAndFeel::dim);
        g.setFont (VarnLookAndFeel::font (10.5f));
        g.drawFittedText (TRANS ("Drag a point: frequency and gain. Ctrl-drag or scroll: width (Q). Double-click: bypass. Right-click: shape."),
                          textArea.getSmallestIntegerContainer(), juce::Justification::topLeft, 2, 1.0f);

        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (plot.getSmallestIntegerContainer());
            for (int band = 0; band < Brimtone::numBands; ++band)
            {
                if (! isActive (settings.bands[(size_t) band]))
                    continue;
                // A copy with the other bands off gives this band's own curve. The gains are
                // zeroed so that the curve is measured from the 0 dB line its fill closes on.
                auto alone = settings;
                alone.inputGain = alone.outputGain = 0.0;
                for (int other = 0; other < Brimtone::numBands; ++other)
                    if (other != band)
                        alone.bands[(size_t) other] = { Shape::off, 1000.0, 0.0, 2.0, false };

                const auto path = responsePath (alone);
                const auto colour = bandColour (band);
                const bool selected = band == selectedBand;
                if (selected && ! path.isEmpty())
                {
                    auto fill = path;
                    // The path ends at the right, so going to the 0 dB line there and back along
                    // it to the left encloses the area between curve and line.
                    fill.lineTo (axis.right(), gainToY (0.0));
                    fill.lineTo (axis.left, gainToY (0.0));
                    fill.closeSubPath();
                    g.setColour (colour.withAlpha (0.28f));
                    g.fillPath (fill);
                }
                g.setColour (colour.withAlpha (selected ? 0.95f : 0.7f));
                g.strokePath (path, juce::PathStrokeType (selected ? 1.5f : 1.0f));
            }
            g.setColour (VarnLookAndFeel::accent);
            // The total is drawn over the single bands and, unlike them, includes the input and
            // output gains.
            g.strokePath (responsePath (settings), juce::PathStrokeType (2.0f));
        }

        // The dragged band comes first because the pointer can leave its point or pass over
        // another during a drag.
        const int shown = dragBand >= 0 ? dragBand : hoverBand;
        g.setFont (VarnLookAndFeel::font (10.0f, "SemiBold"));
        for (int band = 0; band < Brimtone::numBands; ++band)
        {
            // Points are drawn outside the clip so that one at +24 dB shows whole: its radius of 9
            // fits the top margin of 10.
            const auto centre = getPoint (settings, band);
            const auto circle = juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre);
            const bool active = isActive (settings.bands[(size_t) band]);
            const bool selected = band == selectedBand;
            const auto colour = bandColour (band);

            if (active)
                g.setColour (selected ? colour.brighter (0.15f) : colour.withMultipliedBrightness (0.8f));
            else
                g.setColour (band == shown ? VarnLookAndFeel::control.brighter (0.3f) : VarnLookAndFeel::control);
            g.fillEllipse (circle);

            g.setColour (selected ? juce::Colours::white : active ? colour.brighter (0.5f) : VarnLookAndFeel::dim);
            g.drawEllipse (circle, selected ? 2.0f : 1.0f);

            g.setColour (active ? juce::Colours::black.withAlpha (0.8f) : VarnLookAndFeel::text);
            g.drawText (juce::String (band + 1), circle, juce::Justification::centred, false);
        }

        // With nothing dragged or hovered, the readout falls back to the selected band.
        const int u = shown >= 0 ? shown : selectedBand;
        const auto& b = settings.bands[(size_t) u];
        auto text = juce::String (TRANS ("Band {0}: {1}")).replace ("{0}", juce::String (u + 1))
                                                          .replace ("{1}", Brimtone::getShapeNames()[(int) b.shape]);
        if (b.shape != Shape::off)
        {
            text << "  " << formatHz (b.frequency);
            // The threshold follows the rounding to one decimal: 0.04 reads 0.0 without a plus,
            // 0.06 reads +0.1.
            if (usesGain (b.shape))
                text << "  " << (b.gain > 0.05 ? "+" : "") << juce::String (b.gain, 1) << " dB";
            text << "  Q " << juce::String (b.q, 2);
            if (b.bypass)
                text << "  " << TRANS ("(bypassed)");
        }
        g.setColour (VarnLookAndFeel::text);
        g.setFont (VarnLookAndFeel::font (11.5f));
        g.drawText (text, textArea, juce::Justification::topRight, true);
    }

    void BrimtoneGraph::timerCallback()
    {
        // Remembered so that one more repaint follows the tick on which the spectrum fades out;
        // otherwise its last trace would stay on screen.
        const bool had = hasSpectrum;
        const auto update = [this] (SpectrumTap& tap, std::vector<float>& display)
        {
            const bool got = tap.getSpectrum (fresh);
            // A first or resized spectrum starts at -120 dB, the level that counts as silence
            // below.
            if (got && display.size() != fresh.size())
                display.assign (fresh.size(), -120.0f);
            // Without new data each bin falls 1 dB per tick, about 30 dB a second, and stops at
            // -200. A bin at -60 takes 60 ticks to count as silent.
            for (size_t k = 0; k < display.size(); ++k)
                display[k] = got ? follow (display[k], fresh[k], 1.0f) : std::max (-200.0f, display[k] - 1.0f);
        };
        update (plugin.inputTap, inputDisplay);
        update (plugin.outputTap, outputDisplay);

        hasSpectrum = false;
        for (const auto* display : { &inputDisplay, &outputDisplay })
            for (const float v : *display)
                hasSpectrum = hasSpectrum || v > -120.0f;

        if (had || hasSpectrum)
        {
            const auto axis = getAxis();
            repaint (juce::Rectangle<float> (axis.left, axis.top, axis.width, axis.height).getSmallestIntegerContainer());
        }
    }

    //==============================================================================
    void BrimtoneGraph::selectBand (int band)
    {
        // Set before the callback, since the editor's repaint reads it to place the highlight.
        selectedBand = band;
        if (onBandSelected)
            onBandSelected (band);
        repaint();
    }

    void BrimtoneGraph::setQ (int band, double q)
    {
        // Opens no gesture itself, so the caller must hold one that covers Q, as mouseDown() and
        // mouseWheelMove() do.
        const auto shape = plugin.getSettings().bands[(size_t) band].shape;
        const auto [lowest, highest] = Brimtone::getQRange (shape);
        // The parameter hides the function of the same name, hence varn::band.
        plugin.set (varn::band (band, "Q"), (float) juce::jlimit (lowest, highest, q));
    }

    void BrimtoneGraph::chooseShape (int band, int shape)
    {
        Gesture edit (plugin, { varn::band (band, "Shape"), varn::band (band, "Q") });
        plugin.set (varn::band (band, "Shape"), (float) shape);
        const auto [lowest, highest] = Brimtone::getQRange ((Shape) shape);
        const double q = plugin.getSettings().bands[(size_t) band].q;
        // An unsuitable Q goes to the new shape's default, not to the nearest limit as in setQ().
        if (q < lowest || q > highest)
            plugin.set (varn::band (band, "Q"), (float) Brimtone::getDefaultQ ((Shape) shape));
    }

    void BrimtoneGraph::showShapeMenu (int band)
    {
        juce::PopupMenu menu;
        const int current = (int) plugin.getSettings().bands[(size_t) band].shape;
        const auto& names = Brimtone::getShapeNames();
        // Item ids start at 1 because a dismissed menu reports 0, so the callback subtracts 1 to
        // get the shape back.
        for (int s = 0; s < names.size(); ++s)
            menu.addItem (s + 1, names[s], true, s == current);

        // The menu returns at once and its result arrives later, when the graph may already be
        // gone; the pointer is then null.
        juce::Component::SafePointer<BrimtoneGraph> self (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            [self, band] (int result)
                            {
                                if (self != nullptr && result > 0)
                                    self->chooseShape (band, result - 1);
                            });
    }

    void BrimtoneGraph::mouseMove (const juce::MouseEvent& e)
    {
        const int band = findBand (e.position, 12.0f);
        if (band != hoverBand)
        {
            hoverBand = band;
            repaint();
        }
    }

    void BrimtoneGraph::mouseExit (const juce::MouseEvent&)
    {
        hoverBand = -1;
        repaint();
    }

    void BrimtoneGraph::mouseDown (const juce::MouseEvent& e)
    {
        const int band = findBand (e.position, 12.0f);
        if (band < 0)
            return;

        // Comes before the button test so that a right-click selects the band too. That press
        // leaves dragBand at -1, and mouseDrag() ignores it.
        selectBand (band);
        if (e.mods.isPopupMenu())
        {
            showShapeMenu (band);
            return;
        }

        dragBand = band;
        // Keeps the distance from the pointer to the point's centre, so grabbing a point
        // off-centre doesn't make it jump.
        dragOffset = getPoint (plugin.getSettings(), band) - e.position;
        qDragging = false;
        // Opened before the first write and held until mouseUp(). It names four parameters because
        // one drag can change frequency and gain, Q with Ctrl, and the shape of a band that was
        // off.
        gesture = std::make_unique<Gesture> (plugin, juce::StringArray { varn::band (band, "Freq"), varn::band (band, "Gain"),
                                                                         varn::band (band, "Shape"), varn::band (band, "Q") });
        if (plugin.getSettings().bands[(size_t) band].shape == Shape::off)
            plugin.set (varn::band (band, "Shape"), (float) Shape::bell);
    }

    void BrimtoneGraph::mouseDrag (const juce::MouseEvent& e)
    {
        if (dragBand < 0)
            return;

        if (e.mods.isCommandDown())
        {
            if (! qDragging)
            {
                qDragging = true;
                qDragStartY = e.position.y;
                qDragStartQ = plugin.getSettings().bands[(size_t) dragBand].q;
            }
            // Moving up 60 pixels doubles Q: from 2.0, 60 up gives 4.0 and 120 down gives 0.5.
            // Working from the start values keeps small steps from adding up errors.
            setQ (dragBand, qDragStartQ * std::pow (2.0, (qDragStartY - e.position.y) / 60.0));
            return;
        }

        if (qDragging)
        {
            qDragging = false;
            // The pointer's travel during the Q drag must not count as gain, so the offset is
            // taken anew from where the point is now.
            dragOffset = getPoint (plugin.getSettings(), dragBand) - e.position;
        }

        const auto axis = getAxis();
        plugin.set (varn::band (dragBand, "Freq"), (float) axis.frequencyAt (e.position.x + dragOffset.x));

        // The height test avoids a division by zero when the graph is too small for a plot.
        if (usesGain (plugin.getSettings().bands[(size_t) dragBand].shape) && axis.height > 0.0f)
        {
            const float middle = axis.top + axis.height / 2.0f;
            // The inverse of gainToY(): with top 10 and height 240, y = 70 gives (130 - 70) / 120
            // * 24 = 12 dB.
            double gain = (middle - (e.position.y + dragOffset.y)) / (axis.height / 2.0f) * 24.0;
            // Snaps to 0 dB within 4 pixels of the middle line. At 240 high that is anything under
            // 0.8 dB; a taller graph snaps over a smaller range.
            if (std::abs (gainToY (gain) - middle) < 4.0f)
                gain = 0.0;
            plugin.set (varn::band (dragBand, "Gain"), (float) juce::jlimit (-24.0, 24.0, gain));
        }
    }

    void BrimtoneGraph::mouseUp (const juce::MouseEvent&)
    {
        dragBand = -1;
        qDragging = false;
        gesture.reset();
        repaint();
    }

    void BrimtoneGraph::mouseDoubleClick (const juce::MouseEvent& e)
    {
        const int band = findBand (e.position, 12.0f);
        if (band < 0)
            return;
        // JUCE sends the double-click after the second mouseUp(), so the press's own gesture is
        // already closed.
        Gesture edit (plugin, { varn::band (band, "Bypass") });
        plugin.set (varn::band (band, "Bypass"), plugin.getSettings().bands[(size_t) band].bypass ? 0.0f : 1.0f);
    }

    void BrimtoneGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        // Scrolling reaches 40 pixels, further than the 12 for a press.
        const int band = findBand (e.position, 40.0f);
        if (band < 0)
            return;
        {
            Gesture edit (plugin, { varn::band (band, "Q") });
            // Undoes a reversed scroll setting, so the same wheel movement changes Q the same way
            // on either setting.
            const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
            // A delta of 0.25 multiplies Q by 1.25 and -0.25 by 0.8, so 2.0 becomes 2.5 and one
            // step back restores it.
            setQ (band, plugin.getSettings().bands[(size_t) band].q * std::pow (1.25, 4.0 * delta));
        }
        selectBand (band);
    }
}
