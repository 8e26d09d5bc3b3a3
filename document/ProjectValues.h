#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace varn::ProjectValues
{
    /** True for the three kinds of JSON number. */
    inline bool isNumber (const juce::var& value) noexcept
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    /** A JSON number as int64; -1 for anything else, a double that is not finite or one
        beyond the int64 range (a plain cast of those is undefined). */
    inline juce::int64 toInt64 (const juce::var& value) noexcept
    {
        if (value.isInt() || value.isInt64())
            return (juce::int64) value;

        if (value.isDouble())
        {
            const double d = value;

            if (std::isfinite (d) && d > -9.2e18 && d < 9.2e18)
                return (juce::int64) d;
        }

        return -1;
    }

    /** A value read as an int the way the class library converts it, but held to the int
        range instead of wrapping or overflowing; the fallback for what no conversion gives. */
    inline int toInt (const juce::var& value, int fallback = 0) noexcept
    {
        if (value.isVoid() || value.isUndefined())
            return fallback;

        double d = 0.0;

        if (value.isInt() || value.isInt64() || value.isDouble())
            d = value;
        else if (value.isBool())
            return (bool) value ? 1 : 0;
        else if (value.isString())
            d = value.toString().getDoubleValue();
        else
            return fallback;

        if (! std::isfinite (d))
            return fallback;

        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }

    /** A number as a double; the fallback for anything missing or not finite. */
    inline double toFiniteDouble (const juce::var& value, double fallback) noexcept
    {
        if (value.isVoid() || value.isUndefined())
            return fallback;

        const double d = value;
        return std::isfinite (d) ? d : fallback;
    }
}
