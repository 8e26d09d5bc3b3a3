#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace varn
{
    /** A process parameter that varies over the processed range: breakpoints over normalised
        time 0..1 (0 the range's first frame, 1 its end), linear in between.

        It travels in parameter sets as text ("0:-60;0.5:0;1:-60") or as a plain number, which
        means a flat curve. After fromVar the points are sorted and span 0..1 exactly; a curve
        built by hand may be empty or unsorted, and every query accepts that.
    */
    class ParameterCurve
    {
    public:
        using Point = std::pair<double, double>; // time, value

        ParameterCurve() = default;
        explicit ParameterCurve (std::vector<Point> pointsToUse) : points (std::move (pointsToUse)) {}

        //==============================================================================
        /** Reads a number (a flat curve), or the text form; text with no usable point gives
            the flat curve at defaultValue. */
        static ParameterCurve fromVar (const juce::var& value, double defaultValue);

        /** The text form: time ":" value pairs joined by ";", numbers with at most six decimals. */
        juce::String toString() const;

        //==============================================================================
        double getValueAt (double time) const;
        bool isFlat() const;

        /** The trapezoidal integral over the points: the mean value of a curve spanning 0..1. */
        double getAverage() const;

        std::vector<Point> points;
    };
}
