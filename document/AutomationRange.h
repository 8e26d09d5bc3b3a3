#pragma once

#include "document/Envelope.h"

namespace varn
{
    /** Labels of automation parameters and their values, as the user sees them. */
    struct AutomationRange
    {
        /** "Volume", "Pan" or "Insert 1 #5" (slot and parameter counted from 1), translated. */
        static juce::String getName (AutomationParam param);
        /** "+3.0 dB", "-inf dB", "25 L", "C", "40%". */
        static juce::String describe (AutomationParam param, float value);

        AutomationRange() = delete;
    };
}
