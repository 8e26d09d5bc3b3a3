/*
 * Edits a curve as a list of (time, value) points and draws it. The mouse handlers turn pixels
 * into a time and a value with toTime and fromY, change the list and call changed, which repaints
 * and tells the owner; painting and hit tests go the other way through toScreen. Both directions
 * measure from getPlot, so they must keep sharing that rectangle. The list has to stay sorted by
 * time, because insertion and the limits on dragging depend on it; dragged and hovered are indices
 * into it, or -1.
 */
#include "controls/dialogs/CurveEditor.h"

#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // A point 9 px wide reaches 4.5 px from its centre, so the 6 px inset keeps points on the
        // plot's edge from being clipped by the component.
        constexpr float inset = 6.0f, grabDistance = 7.0f, snapDistance = 4.0f, pointSize = 9.0f;
    }

    CurveEditor::CurveEditor (const ParameterSpec& p) : parameter (p)
    {
        points = ParameterCurve::fromVar (parameter.defaultValue, parameter.defaultValue).points;
        setTooltip (tr ("Click to add a point, drag to move one, double-click one to remove it"));
        // Grabbing a point only sets dragged, without a repaint of its own; this setting makes the
        // press redraw it in the brighter colour.
        setRepaintsOnMouseActivity (true);
    }

    // Doesn't call onChange, so the owner can load a curve without it counting as an edit. The
    // indices are dropped because they may not fit the new list.
    void CurveEditor::setCurve (const ParameterCurve& curve)
    {
        points = curve.points;
        dragged = hovered = -1;
        repaint();
    }

    //==============================================================================
    juce::Rectangle<float> CurveEditor::getPlot() const
    {
        const auto bounds = getLocalBounds().toFloat();
        // Below 12 px the size becomes 0 instead of negative; toTime and fromY test for that
        // before they divide.
        return { bounds.getX() + inset, bounds.getY() + inset, juce::jmax (0.0f, bounds.getWidth() - 2 * inset),
                 juce::jmax (0.0f, bounds.getHeight() - 2 * inset) };
    }

    float CurveEditor::toY (double value) const
    {
        const auto plot = getPlot();
        const auto span = parameter.maximum - parameter.minimum;
        // Equal limits give share 0, the bottom edge, instead of a division by zero. With limits
        // -12 and 12, the value 6 gives 18 / 24 = 0.75, so it lies 150 px above the bottom of a
        // 200 px plot.
        const auto share = span != 0.0 ? (value - parameter.minimum) / span : 0.0;
        return plot.getBottom() - (float) share * plot.getHeight();
    }

    juce::Point<float> CurveEditor::toScreen (ParameterCurve::Point point) const
    {
        const auto plot = getPlot();
        return { plot.getX() + (float) point.first * plot.getWidth(), toY (point.second) };
    }

    double CurveEditor::toTime (float x) const
    {
        const auto plot = getPlot();
        // Clamped, since a drag goes on reporting positions outside the component.
        return plot.getWidth() > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((x - plot.getX()) / plot.getWidth())) : 0.0;
    }

    double CurveEditor::fromY (float y) const
    {
        const auto plot = getPlot();
        const auto& p = parameter;
        auto value = plot.getHeight() > 0.0f
                         ? p.minimum + (double) ((plot.getBottom() - y) / plot.getHeight()) * (p.maximum - p.minimum)
                         : p.defaultValue;
        // Steps count from the minimum, not from zero: with minimum 1 and step 2 the values are 1,
        // 3, 5.
        if (p.step > 0.0)
            value = p.minimum + std::round ((value - p.minimum) / p.step) * p.step;
        // Compared in pixels, so the pull feels the same whatever the parameter's range. It comes
        // after the rounding, so a default that lies between two steps can still be reached.
        if (std::abs (toY (value) - toY (p.defaultValue)) < snapDistance)
            value = p.defaultValue;
        // Last, because rounding can pass the maximum: with limits 0 and 10 and step 4, 10 rounds
        // to 12 and comes back to 10.
        return juce::jlimit (p.minimum, p.maximum, value);
    }

    int CurveEditor::findPoint (juce::Point<float> position) const
    {
        // Where points overlap, the earliest in the list wins, not the nearest.
        for (size_t i = 0; i < points.size(); ++i)
            if (toScreen (points[i]).getDistanceFrom (position) < grabDistance)
                return (int) i;
        return -1;
    }

    juce::String CurveEditor::format (double value)
    {
        auto text = juce::String (value, 2);
        // Without a decimal point the trimming would eat real digits and turn 100 into 1.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text;
    }

    juce::String CurveEditor::getReadout() const
    {
        const auto shown = dragged >= 0 ? dragged : hovered;
        // Covers -1 as well as an index past the end of the list.
        if (! juce::isPositiveAndBelow (shown, (int) points.size()))
            return {};
        const auto& point = points[(size_t) shown];
        const auto suffix = parameter.unit.isNotEmpty() ? " " + parameter.unit : juce::String();
        return tr ("{0} at {1}%", format (point.second) + suffix, juce::roundToInt (point.first * 100.0));
    }

    void CurveEditor::changed()
    {
        repaint();
        if (onChange)
            onChange();
    }

    //==============================================================================
    void CurveEditor::mouseMove (const juce::MouseEvent& e)
    {
        const auto now = findPoint (e.position);
        if (now != hovered)
        {
            hovered = now;
            repaint();
        }
    }

    void CurveEditor::mouseExit (const juce::MouseEvent&)
    {
        hovered = -1;
        repaint();
    }

    void CurveEditor::mouseDown (const juce::MouseEvent& e)
    {
        dragged = findPoint (e.position);
        if (dragged >= 0)
            return;
        const ParameterCurve::Point added { toTime (e.position.x), fromY (e.position.y) };
        // Finds the first point later than the new one, so equal times keep their order: adding
        // 0.5 to 0, 0.5, 1 inserts at index 2. That index becomes the dragged one, so the same
        // press can go on to move the point.
        const auto at = std::upper_bound (points.begin(), points.end(), added.first,
                                          [] (double t, const ParameterCurve::Point& p) { return t < p.first; });
        dragged = (int) std::distance (points.begin(), points.insert (at, added));
        changed();
    }

    void CurveEditor::mouseDrag (const juce::MouseEvent& e)
    {
        if (dragged < 0 || dragged >= (int) points.size())
            return;
        auto& point = points[(size_t) dragged];
        const auto last = (int) points.size() - 1;
        // The first and last points keep their times. An inner one stops at its neighbours, so the
        // order holds and dragged still means the same point: between 0.2 and 0.6, a pointer at
        // 0.7 gives 0.6.
        if (dragged > 0 && dragged < last)
            point.first = juce::jlimit (points[(size_t) dragged - 1].first, points[(size_t) dragged + 1].first,
                                        toTime (e.position.x));
        point.second = fromY (e.position.y);
        changed();
    }

    void CurveEditor::mouseUp (const juce::MouseEvent&)
    {
        // No onChange here, as mouseDrag has already reported each move.
        dragged = -1;
        repaint();
    }

    void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
    {
        const auto i = findPoint (e.position);
        // Rejects a miss (-1) and both end points; of three points only index 1 can be removed.
        if (i <= 0 || i >= (int) points.size() - 1)
            return;
        points.erase (points.begin() + i);
        // Erasing shifts the later points down, so the old indices would mean other points.
        dragged = hovered = -1;
        changed();
    }

    //==============================================================================
    void CurveEditor::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto plot = getPlot();
        const auto& p = parameter;
        const auto suffix = p.unit.isNotEmpty() ? " " + p.unit : juce::String();
        const auto labelColour = findColour (juce::Label::textColourId);
        const auto thumb = findColour (juce::Slider::thumbColourId);

        g.setColour (findColour (juce::TextEditor::backgroundColourId));
        g.fillRect (plot);
        g.setColour (findColour (juce::TextEditor::outlineColourId));
        g.drawRect (plot, 1.0f);
        g.setFont (juce::Font (11.0f));

        const auto defaultY = toY (p.defaultValue);
        g.setColour (labelColour.withAlpha (0.25f));
        g.drawHorizontalLine (juce::roundToInt (defaultY), plot.getX(), plot.getRight());

        g.setColour (labelColour.withAlpha (0.6f));
        g.drawText (format (p.maximum) + suffix, juce::Rectangle<float> (plot.getX() + 4, bounds.getY() + 8, 120, 14),
                    juce::Justification::topLeft, false);
        g.drawText (format (p.minimum) + suffix,
                    juce::Rectangle<float> (plot.getX() + 4, bounds.getY() + plot.getHeight() - 10, 120, 14),
                    juce::Justification::bottomLeft, false);
        // A default equal to either limit already has its label there.
        if (! juce::approximatelyEqual (p.defaultValue, p.minimum) && ! juce::approximatelyEqual (p.defaultValue, p.maximum))
            g.drawText (format (p.defaultValue) + suffix, juce::Rectangle<float> (plot.getRight() - 124, defaultY - 15, 120, 14),
                        juce::Justification::bottomRight, false);

        juce::Path curve;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto at = toScreen (points[i]);
            if (i == 0)
                curve.startNewSubPath (at);
            else
                curve.lineTo (at);
        }
        g.setColour (thumb);
        g.strokePath (curve, juce::PathStrokeType (2.0f));
        for (size_t i = 0; i < points.size(); ++i)
        {
            g.setColour ((int) i == dragged ? thumb.brighter (0.4f) : thumb);
            g.fillEllipse (juce::Rectangle<float> (pointSize, pointSize).withCentre (toScreen (points[i])));
        }

        // Drawn last, so that it stays readable over the curve and its points.
        if (const auto readout = getReadout(); readout.isNotEmpty())
        {
            g.setColour (labelColour);
            g.drawText (readout,
                        juce::Rectangle<float> (plot.getX(), bounds.getY() + 8, juce::jmax (0.0f, bounds.getWidth() - 16),
                                                plot.getHeight() >= 3 ? plot.getHeight() - 2 : 0.0f),
                        juce::Justification::topRight, false);
        }
    }
}
