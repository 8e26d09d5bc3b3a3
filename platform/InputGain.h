#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** An input device's own gain (its input level in the system's sound settings), addressed
        by the device name the device manager shows. JUCE's ALSA and JACK devices and the
        offline device reach no such control, so on Linux there is never a gain to show: the
        Record window then hides its gain row and the system's sound settings set the level. */
    struct InputGain
    {
        /** Whether the named input device has a settable input gain. */
        static bool isAvailable (const juce::String& deviceName);
        /** The gain, 0 to 1; -1 when there is none to show. */
        static float get (const juce::String& deviceName);
        /** Sets the gain clamped to 0..1; true when the device took it. */
        static bool set (const juce::String& deviceName, float gain);
    };
}
