/*
 * Converts crossfade settings to and from the flat options, where the shape is kept as a single
 * flag: true for equal power, false for linear.
 */
#include "document/DocumentOptions.h"

namespace varn::DocumentOptions
{
    BlendSettings readBlendSettings (const juce::PropertySet& options)
    {
        const BlendSettings defaults;
        BlendSettings settings;
        settings.enabled = options.getBoolValue (blendEnabled, defaults.enabled);
        settings.lengthMs = options.getDoubleValue (blendMs, defaults.lengthMs);
        // A missing key gives linear here, whatever shape the default settings hold.
        settings.shape = options.getBoolValue (blendEqualPower, false) ? BlendSettings::Shape::equalPower
                                                                       : BlendSettings::Shape::linear;
        return settings;
    }

    void writeBlendSettings (juce::PropertySet& options, const BlendSettings& settings)
    {
        options.setValue (blendEnabled, settings.enabled);
        options.setValue (blendMs, settings.lengthMs);
        options.setValue (blendEqualPower, settings.shape == BlendSettings::Shape::equalPower);
    }
}
