#pragma once

#include "document/DocumentState.h"

#include <optional>

namespace varn
{
    /** Where the Perpetual Looper works: the menu, and anyone else who runs it, read the same rule. */
    namespace Operations
    {
        /** The stretch around the loop the looper renders: the selection when it holds the
            lead-in before the loop and 1024 frames after it, else a quarter second before the
            lead-in to 2.5 s after. None without a loop. */
        std::optional<juce::Range<juce::int64>> looperRange (const DocumentState& state, juce::Range<juce::int64> selection);

        /** Why the looper can't run over the range (too little audio before or after the
            loop), or empty. */
        juce::String checkLooperRange (const DocumentState& state, juce::Range<juce::int64> range);
    }
}
