#pragma once

#include "operations/Change.h"
#include "processing/ToneSpec.h"

#include <set>

namespace varn
{
    class ScratchSpace;

    namespace Operations
    {
        /** A tone (or noise) put in: inserted at the cursor for `seconds` and selected when
            nothing is selected, else written over the selection in the chosen channels of
            the target source (0 the main audio, or a track's id). */
        Change insertTone (const ToneSpec& tone, double seconds, juce::Range<juce::int64> selection, std::set<int> chosenChannels,
                           int target, ScratchSpace& scratch, const juce::String& name);
    }
}
