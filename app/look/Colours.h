#pragma once

#include <juce_graphics/juce_graphics.h>

namespace varn
{
    /** The palette of the time-line views: waveform, selection, play position, markers, regions,
        loop, overview and rulers.

        Plain program-wide values that components read at paint time. Only applyWaveformTheme
        writes them, as a whole; the start values are what it makes of the default theme at the
        neutral shading, so applying that theme at start-up changes nothing. The last four are the
        same under every theme.

        Message thread only: no lock guards them. */
    struct Colours
    {
        static inline juce::Colour background   { 0xFF000000 };
        static inline juce::Colour laneDivider  { 0xFF2A3550 };
        static inline juce::Colour centreLine   { 0xFF4F6FC4 };
        static inline juce::Colour waveform     { 0xFF5F8CFF };
        static inline juce::Colour waveformDim  { 0xFF1F3FA8 };
        static inline juce::Colour overviewBg   { 0xFF0B1430 };
        static inline juce::Colour selection    { 0x40C8D8FF };
        static inline juce::Colour insertion    { 0xFFE8EEF5 };
        static inline juce::Colour overviewBox  { 0xFFE8EEF5 };
        static inline juce::Colour playhead     { 0xFF00E676 };
        static inline juce::Colour playheadDark { 0xFF00994D };
        static inline juce::Colour marker       { 0xFFFFC94A };
        static inline juce::Colour region       { 0xFF8FB0FF };
        static inline juce::Colour loop         { 0xFF7DDC6C };

        //==============================================================================
        // Fixed under every theme.
        static inline juce::Colour problem      { 0xFFC8484A };
        static inline juce::Colour ruler        { 0xFF1C1E22 };
        static inline juce::Colour rulerText    { 0xFFA4A8B0 };
        static inline juce::Colour keyChange    { 0xFFD59CFF };
    };
}
