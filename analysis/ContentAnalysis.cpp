#include "analysis/core/ContentAnalysis.h"

#include "document/EditList.h"

namespace varn
{
    // The measuring itself (frames, segments, speech, hum) is not in this build yet: the
    // analysis records the range and rate it covers and classes no frame, so the searches
    // that read frames find nothing while those that read samples still work.
    std::optional<ContentAnalysis> ContentAnalysis::analyse (const EditList& audio, juce::Range<juce::int64> range,
                                                             const ProgressCallback& progress, const juce::StringArray&)
    {
        if (! reportProgress (progress, 0.0))
            return {};
        const auto length = std::max<juce::int64> (0, audio.getLength());
        ContentAnalysis analysis;
        analysis.range = { juce::jlimit<juce::int64> (0, length, range.getStart()),
                           juce::jlimit<juce::int64> (0, length, std::max (range.getStart(), range.getEnd())) };
        analysis.sampleRate = audio.getSampleRate();
        if (! reportProgress (progress, 1.0))
            return {};
        return analysis;
    }
}
