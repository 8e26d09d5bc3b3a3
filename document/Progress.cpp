/*
 * Maps a stage's progress onto its share of the whole: with start 0.5 and span 0.4, a fraction of
 * 0.25 becomes 0.6.
 */
#include "document/Progress.h"

#include <juce_core/juce_core.h>

namespace varn
{
    ProgressCallback progressSlice (const ProgressCallback& parent, double start, double span)
    {
        if (! parent)
            return {};

        // The parent is copied, so the slice can outlive the caller's callback.
        return [parent, start, span] (double fraction) { return parent (start + fraction * span); };
    }

    bool reportProgress (const ProgressCallback& progress, double fraction)
    {
        return ! progress || progress (juce::jlimit (0.0, 1.0, fraction));
    }
}
