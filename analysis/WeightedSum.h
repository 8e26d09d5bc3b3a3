#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** Scratch audio of length frames: the base read from start (silence without one) plus
        every term, each read from its own position 0, times its weight. Blocks of 65536
        frames; nothing with an error on a full disk, nothing with an empty error on cancel. */
    std::optional<EditList> weightedSum (const EditList* base, const std::vector<std::pair<const EditList*, float>>& terms,
                                         juce::int64 start, juce::int64 length, int channels, double sampleRate,
                                         ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);

    /** weightedSum with one weight for every list. */
    std::optional<EditList> sumInto (const EditList* base, const std::vector<const EditList*>& lists, float weight,
                                     juce::int64 start, juce::int64 length, int channels, double sampleRate,
                                     ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);
}
