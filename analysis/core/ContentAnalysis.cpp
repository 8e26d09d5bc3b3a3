/*
 * Converts a frame index to a sample position, with frames 0.01 s apart.
 */
#include "analysis/core/ContentAnalysis.h"

#include <cmath>

namespace varn
{
    juce::int64 ContentAnalysis::getFramePosition (size_t n) const
    {
        // Rounding only the product stops errors adding up: at 11025 Hz frame 4 lies 441 samples
        // in, not 4 times 110.
        return range.getStart() + (juce::int64) std::llround ((double) n * 0.01 * sampleRate);
    }
}
