/*
 * Turns a finished analysis into sample positions: where a frame starts, and the silent stretches
 * joined from neighbouring segments.
 */
#include "processing/analysis/ContentAnalysis.h"

#include <cmath>

namespace varn
{
    juce::int64 ContentAnalysis::getFramePosition (size_t n) const
    {
        return range.getStart() + (juce::int64) std::llround ((double) n * 0.01 * sampleRate);
    }

    std::vector<juce::Range<juce::int64>> ContentAnalysis::getSilences (double minSeconds) const
    {
        std::vector<juce::Range<juce::int64>> ranges;
        for (auto& segment : segments)
        {
            if (segment.kind != silence)
                continue;
            if (! ranges.empty() && ranges.back().getEnd() == segment.range.getStart())
                ranges.back() = ranges.back().withEnd (segment.range.getEnd());
            else
                ranges.push_back (segment.range);
        }

        // The spare sample absorbs rounding at segment borders: for 0.5 s at 44100 Hz the limit is
        // 22049, so a stretch of 22049 samples stays.
        const auto shortest = minSeconds * sampleRate - 1.0;
        std::erase_if (ranges, [shortest] (auto& r) { return (double) r.getLength() < shortest; });
        return ranges;
    }
}
