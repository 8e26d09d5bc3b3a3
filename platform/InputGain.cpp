/*
 * Reports no input gain for any device: unavailable, -1 as level, no setting taken.
 */
#include "platform/InputGain.h"

namespace varn
{
    bool InputGain::isAvailable (const juce::String&)
    {
        return false;
    }

    float InputGain::get (const juce::String&)
    {
        return -1.0f;
    }

    bool InputGain::set (const juce::String&, float)
    {
        return false;
    }
}
