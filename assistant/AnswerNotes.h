#pragma once

#include "document/DocumentState.h"
#include "document/Progress.h"

#include <vector>

namespace varn
{
    /** What the assistant's answer says of a change once it is made, that a recipe can't know
        beforehand. Reads only a snapshot, so any thread. */
    namespace AnswerNotes
    {
        /** When the range of any of the sources (0 the main audio, else a track) now peaks
            over full scale: a sentence naming the peak, which a fixed-point file would clip.
            Empty when every sample is at or under 0 dBFS, and after a cancel. */
        juce::String describeOverFullScale (const DocumentState& state, juce::Range<juce::int64> range,
                                            const std::vector<int>& sources, const ProgressCallback& progress);
    }
}
