#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace varn
{
    /** Two rates or tempi are the same when they differ by no more than the rounding of the larger
        one (2^-52 of its magnitude) or by no more than the smallest normal double; when either is
        not finite only exact equality counts. */
    inline bool approximatelyEqual (double a, double b) noexcept
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;
        const double diff = std::abs (a - b);
        return diff <= std::numeric_limits<double>::min()
            || diff <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
}
