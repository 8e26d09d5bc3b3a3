#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    /** The input channel names a sound system gives a named device. */
    struct InputChannels
    {
        /** None when the device is unknown or its system names no channels; callers then use
            the names the audio device itself reports. */
        static std::optional<juce::StringArray> getNames (const juce::String& deviceName);
    };
}
