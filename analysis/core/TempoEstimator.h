#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    class EditList;

    /** Finds the tempo of a stretch of audio with the program's own onset analysis. Static
        functions without state; any thread. */
    class TempoEstimator
    {
    public:
        /** The tempo of the range in beats per minute, or none. The beat finder is not
            built yet, so no tempo is found. */
        static std::optional<double> estimate (const EditList& editList, juce::Range<juce::int64> range);
    };
}
