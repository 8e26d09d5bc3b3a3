#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    class EditList;
    struct FrameLevels;

    /** Finds the sounds of a range: the stretches whose 10 ms peak levels rise to a level,
        with short quiet gaps bridged. Also suggests such a level and passes tempo guessing
        on. Static functions without state. */
    class Threshold
    {
    public:
        struct Settings
        {
            float level = -24.0f;   // dB
            double gapMs = 200.0;   // quiet stretches shorter than this do not end a sound
        };

        /** Measures peak levels, then finds the sounds; nothing when cancelled. */
        static std::vector<juce::Range<juce::int64>> find (const EditList& list, juce::Range<juce::int64> range,
                                                           const Settings& settings, const ProgressCallback& progress);

        /** The sounds above the level, in order. Each begins at the first sample of its first
            loud frame that reaches the level (the list is read again for that). */
        static std::vector<juce::Range<juce::int64>> find (const EditList& list, const FrameLevels& levels,
                                                           const Settings& settings);

        /** A level for finding the sounds of the range: 12 dB under the loud end of its
            frame peaks, within -60 … -3 dB; -24 dB for an empty range. */
        static float suggest (const EditList& list, juce::Range<juce::int64> range);

        /** The tempo estimator's answer for the range, unchanged. */
        static std::optional<double> guessTempo (const EditList& list, juce::Range<juce::int64> range);

        Threshold() = delete;
    };
}
