#pragma once

#include "document/EditList.h"

namespace varn
{
    /** Replacement audio for one range of a document's main audio, of the same length;
        a list of them is applied as one edit. */
    struct AudioPatch
    {
        juce::Range<juce::int64> range;
        EditList audio;
    };
}
