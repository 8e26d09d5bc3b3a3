#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace varn
{
    /** The user's six colours of the time-line views, under a built-in name or "Custom", with a
        one-line text form: a built-in name alone, or "Custom" and the six colours as RRGGBB
        (background, waveform, markers, regions, loops, overview box). A plain value. */
    struct WaveformTheme
    {
        juce::String name;
        juce::Colour background, waveform, markers, regions, loops, overviewBox;

        //==============================================================================
        /** The nine built-in themes; index 0 is the default and the fallback of fromString. */
        static const std::vector<WaveformTheme>& getThemes();
        /** "Background", "Waveform", "Markers", "Regions", "Loops", "Overview Box"; index clamped. */
        static juce::String getPickedName (int index);
        /** Pickable colour 1 … 5; 0 and every other index give the background. */
        juce::Colour& getPicked (int index);
        /** The waveform on a light background, else a pale grey-white. */
        static juce::Colour getDefaultOverviewBox (juce::Colour background, juce::Colour waveform);

        juce::String toString() const;
        /** Never fails: what does not parse falls back to the default theme's values. */
        static WaveformTheme fromString (const juce::String& text);
    };

    /** The selection colour at a strength: 0 a quarter of its opacity, 0.5 unchanged, 1 four
        times, the alpha kept within 0.03 … 0.85. */
    juce::Colour shadeSelection (juce::Colour selection, float shading);

    /** Rewrites every theme-dependent entry of Colours from the theme and the shading. Message thread. */
    void applyWaveformTheme (const WaveformTheme& theme, float shading);
}
