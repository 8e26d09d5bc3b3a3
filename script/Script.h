#pragma once

#include "script/ScriptStep.h"

#include <optional>

namespace varn
{
    class ProcessRegistry;

    /** The script language's values and lines as the editor writes and reads them: times and
        lengths in words, and the editing lines its commands record ("cut", "marker at 0:05",
        "loop 0:01 to 0:02" ...). Pure functions; any thread. */
    namespace Script
    {
        /** A time text to a sample position: a clock time ("1:30", "1:02:03.25"), an amount in
            "s", "ms", "min" or "samples", or "N% of length" when a length is given. None for
            anything else, a bare number included. */
        std::optional<juce::int64> parseTime (const juce::String& text, double sampleRate,
                                              std::optional<juce::int64> length);

        /** "0:00", "0:05.5", "1:02:03.25". */
        juce::String formatTime (juce::int64 samples, double sampleRate);

        /** "1.5 s" when that reads back exactly, else "1001 samples". */
        juce::String formatLength (juce::int64 samples, double sampleRate);

        /** One line to a step; none, with the reason in error, when it does not parse. */
        std::optional<ScriptStep> parseLine (const juce::String& line, const ProcessRegistry& registry,
                                             juce::String& error);

        /** The line parsed and printed back in standard form; empty when it does not parse. */
        juce::String canonicalLine (const juce::String& line, const ProcessRegistry& registry);

        /** The standard text of a step. */
        juce::String printStep (const ScriptStep& step);
    }

    namespace scriptdetail
    {
        /** Three decimals at most, trailing zeros cut, minus zero as "0". */
        juce::String formatNumber (double x);
    }
}
