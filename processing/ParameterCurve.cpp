/*
 * Converts breakpoint curves between text and points, and evaluates them. fromVar is where loose
 * input becomes regular: times are clamped, points sorted and the ends filled in, so that the
 * queries can walk the points from left to right. The queries read the public points directly and
 * keep no other state, so a changed point takes effect at once.
 */
#include "processing/ParameterCurve.h"

#include "document/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varn
{
    namespace
    {
        juce::String formatNumber (double x)
        {
            return NumberText::withDecimals (x, 6);
        }

        double readNumber (const juce::String& text)
        {
            // getDoubleValue reads an unreadable text as 0, and a value past the range of a double as inf.
            const auto x = text.trim().getDoubleValue();
            // An infinite number becomes 0 and not a limit, so a time of 1e999 lands at 0 even
            // though times are clamped to 1 afterwards.
            return std::isfinite (x) ? x : 0.0;
        }

        bool approximatelyEqual (double a, double b)
        {
            const auto diff = std::abs (a - b);
            // The first test covers values around zero, where a tolerance relative to their size
            // would shrink to nothing.
            return diff <= std::numeric_limits<double>::min()
                || diff <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
        }
    }

    ParameterCurve ParameterCurve::fromVar (const juce::var& value, double defaultValue)
    {
        if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        {
            const auto x = static_cast<double> (value);
            return ParameterCurve ({ { 0.0, x }, { 1.0, x } });
        }

        std::vector<Point> points;

        for (const auto& token : juce::StringArray::fromTokens (value.toString(), ";", {}))
        {
            const auto colon = token.indexOfChar (':');

            // Text without a colon is skipped, so the string "-6" gives the default value, while
            // the number -6 gives a flat curve.
            if (colon < 0)
                continue;

            const auto time = juce::jlimit (0.0, 1.0, readNumber (token.substring (0, colon)));
            points.emplace_back (time, readNumber (token.substring (colon + 1)));
        }

        if (points.empty())
            return ParameterCurve ({ { 0.0, defaultValue }, { 1.0, defaultValue } });

        // The sort must be stable: points at the same time keep their text order and form a step.
        // With 0.5:0;0.5:-12 the value at 0.5 is 0, and just after it the curve continues from
        // -12.
        std::stable_sort (points.begin(), points.end(),
                          [] (const Point& a, const Point& b) { return a.first < b.first; });

        if (points.front().first > 0.0)
            points.insert (points.begin(), { 0.0, points.front().second });

        if (points.back().first < 1.0)
            points.emplace_back (1.0, points.back().second);

        return ParameterCurve (std::move (points));
    }

    juce::String ParameterCurve::toString() const
    {
        juce::StringArray parts;

        for (const auto& [time, value] : points)
            parts.add (formatNumber (time) + ":" + formatNumber (value));

        return parts.joinIntoString (";");
    }

    double ParameterCurve::getValueAt (double time) const
    {
        if (points.empty())
            return 0.0;

        if (time <= points.front().first)
            return points.front().second;

        for (size_t i = 1; i < points.size(); ++i)
        {
            const auto& [t1, v1] = points[i];

            if (time <= t1)
            {
                const auto& [t0, v0] = points[i - 1];

                // Between 0:-60 and 0.5:0, time 0.25 gives -60 + 60 * 0.25 / 0.5 = -30.
                if (t1 > t0)
                    return v0 + (v1 - v0) * (time - t0) / (t1 - t0);

                return v1;
            }
        }

        return points.back().second;
    }

    bool ParameterCurve::isFlat() const
    {
        // An empty curve counts as flat; all_of doesn't call the lambda then, so front() isn't
        // reached.
        return std::all_of (points.begin(), points.end(),
                            [this] (const Point& p) { return approximatelyEqual (p.second, points.front().second); });
    }

    double ParameterCurve::getAverage() const
    {
        if (points.empty())
            return 0.0;

        // A single point has no width, so the sum below would give 0 instead of its value.
        if (points.size() == 1)
            return points.front().second;

        double sum = 0.0;

        // For 0:-60;0.5:0;1:-60 the two halves add -15 each, which makes -30.
        for (size_t i = 1; i < points.size(); ++i)
            sum += (points[i].first - points[i - 1].first) * (points[i].second + points[i - 1].second) * 0.5;

        return sum;
    }
}
