#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    /** The units in which times are shown and typed (stored as int in the settings). */
    enum class TimeUnit
    {
        samples = 0,
        minSecMs = 1,
        smpte24 = 2,
        smpte25 = 3,
        smpte2997 = 4,   // 30000/1001 frames a second, labelled 30 to the timecode second, none dropped
        smpte30 = 5,
        cdFrames = 6
    };

    /** Sample positions as text in a time unit and back, the units' names and the spacing of
        ruler ticks. Pure functions, callable from any thread. */
    struct TimeFormat
    {
        /** The position as text; the plain frame count in samples or at a rate of 0 or less. */
        static juce::String toString (juce::int64 position, double sampleRate, TimeUnit unit);

        /** The position that a typed text names, or nothing when it is not a time in that
            unit (or too large to be one). */
        static std::optional<juce::int64> fromString (const juce::String& text, double sampleRate, TimeUnit unit);

        /** The translated name, empty for a value outside the enum. */
        static juce::String getUnitName (TimeUnit unit);

        /** The seven units in value order, as menus list them. */
        static std::vector<TimeUnit> getAllUnits();

        /** Tick spacing in frames at a zoom of samplesPerPixel that keeps ticks at least
            minimumPixels apart (the time ruler asks for 90). */
        static juce::int64 getTickInterval (double samplesPerPixel, double sampleRate, TimeUnit unit, int minimumPixels);
    };
}
