/*
 * Turns an automation parameter and its value into the text a user sees. Both functions sort a
 * parameter the same way: volume, then insert parameters, and whatever is left counts as pan.
 */
#include "document/AutomationRange.h"
#include "document/Localization.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Whole numbers round to the nearest, ties to even.
        int roundToEven (double value)
        {
            return (int) std::nearbyint (value);
        }
    }

    juce::String AutomationRange::getName (AutomationParam param)
    {
        if (param == volumeParam)
            return tr ("Volume");

        if (! isInsertParam (param))
            return tr ("Pan");

        return tr ("Insert {0} #{1}", insertSlotOf (param) + 1, insertIndexOf (param) + 1);
    }

    juce::String AutomationRange::describe (AutomationParam param, float value)
    {
        if (param == volumeParam)
        {
            if (value <= silentVolume)
                return "-inf dB";

            // Values that show as zero read "0.0", never "-0.0".
            const auto shown = std::abs (value) < 0.05 ? 0.0 : (double) value;
            // juce::String writes the minus sign itself, so only a plus has to be added: 3 gives
            // "+3.0 dB", -3 gives "-3.0 dB" and 0.04 gives "0.0 dB".
            return (value > 0.05 ? "+" : "") + juce::String (shown, 1) + " dB";
        }

        if (! isInsertParam (param))
        {
            // The sign is taken off before rounding and returns as the side: -0.25 gives "25 L",
            // while 0.004 rounds to 0 and shows as "C".
            const auto amount = roundToEven (std::abs ((double) value) * 100.0);

            if (amount == 0)
                return "C";

            return juce::String (amount) + (value < 0 ? " L" : " R");
        }

        return juce::String (roundToEven ((double) value * 100.0)) + "%";
    }
}
