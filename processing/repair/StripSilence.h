#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace varn
{
    class EditList;

    /** Finds the silent stretches of a range, in 10 ms windows, for stripping silence and
        for finding the pauses in speech. */
    class StripSilence
    {
    public:
        struct Settings
        {
            float threshold = -50.0f;   // dB; -100 and below: nothing counts as silent
            double shortestMs = 500.0;  // the shortest silence to strip
            double keepMs = 100.0;      // silence kept at each edge of a stripped stretch
        };

        /** The stretches to remove, in order; empty when cancelled. */
        static std::vector<juce::Range<juce::int64>> find (const EditList& audio, juce::Range<juce::int64> range,
                                                           const Settings& settings,
                                                           const ProgressCallback& progress);
    };
}
