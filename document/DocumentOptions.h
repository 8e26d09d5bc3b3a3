#pragma once

#include "document/Blend.h"

#include <juce_core/juce_core.h>

namespace varn
{
    /** The user's options whose values reach documents, by settings key, with their defaults.
        The application's options record reads and writes them; documents take their values
        when the application attaches them. */
    namespace DocumentOptions
    {
        constexpr const char* blendEnabled = "blendEnabled";        // bool, true
        constexpr const char* blendMs = "blendMs";                  // double, 100
        constexpr const char* blendEqualPower = "blendEqualPower";  // bool, false: linear

        /** The crossfade settings that the options hold, defaults where a key is missing. */
        BlendSettings readBlendSettings (const juce::PropertySet& options);
        void writeBlendSettings (juce::PropertySet& options, const BlendSettings& settings);
    }
}
