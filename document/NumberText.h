#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Numbers as the texts that stored values and script lines hold. */
    struct NumberText
    {
        /** juce::String (x, decimals) with the trailing zeros and point cut and minus zero as
            "0": "2.5", "48000", "-0.001". Callable from any thread. */
        static juce::String withDecimals (double x, int decimals);
    };
}
