#pragma once

#include "document/DocumentState.h"
#include "document/Progress.h"
#include "document/TimeFormat.h"

#include <optional>

namespace varn
{
    /** Readings of a document's audio that the editor shows and that change nothing. */
    namespace AudioReadings
    {
        /** What Find Peak says: where the loudest sample of the range is, and the words that
            tell its value, its channel and the range's RMS level. None on a cancel. Any thread. */
        struct Peak
        {
            juce::int64 position = 0;
            juce::String message;
        };
        std::optional<Peak> findPeak (const DocumentState& state, juce::Range<juce::int64> range, bool wholeDocument,
                                      TimeUnit unit, const ProgressCallback& progress);

        /** The largest level over the whole audio, read from its overviews once every one of
            them is complete; none before. Cheap: it reads no samples. */
        std::optional<float> overviewPeak (const EditList& audio);
    }
}
