#pragma once

#include "document/Annotations.h"

#include <optional>

namespace varn
{
    /** The words of a transcript as plain text: trimmed, empty words dropped, joined by a
        space or by a blank line across a pause of more than 1.5 s. With a range, only the
        words whose midpoint lies in it (start included, end not). */
    juce::String transcriptText (const std::vector<Annotation>& words, double sampleRate,
                                 std::optional<juce::Range<juce::int64>> range = {});
}
