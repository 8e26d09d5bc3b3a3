#pragma once

#include <functional>

namespace varn
{
    /** The progress callback of every long operation: receives the fraction done (0 to 1)
        and returns false to cancel. */
    using ProgressCallback = std::function<bool (double)>;

    /** Gives one stage of a long operation its share of the parent's progress: the result
        reports start + fraction × span to the parent. Empty when the parent is empty. */
    ProgressCallback progressSlice (const ProgressCallback& parent, double start, double span);

    /** Tells the callback, when there is one, the fraction done held to 0..1. False when the
        callback asks to cancel; true when there is none. */
    bool reportProgress (const ProgressCallback& progress, double fraction);
}
