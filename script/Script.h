#pragma once

#include "processing/ProcessInfo.h"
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

        //==============================================================================
        /** The settings dialog of a script command that is no registry process: its fields
            as a process description, the values a parsed step stands for, and the line that
            values make. */
        struct Form
        {
            ProcessInfo info;
            std::function<juce::NamedValueSet (const ScriptStep&)> fromStep;
            std::function<juce::String (const juce::NamedValueSet&)> toLine;
        };

        /** The form of a command ("mix", "crossfade loop", "convert sample rate" ...); a key
            the table lacks gives its first form in key order. Built once; any thread. */
        const Form& getCommandForm (const juce::String& key);

        /** The line that runs the process with these values ("normalize to 0 dB",
            "gain +3 dB", "fade in s-curve"); empty when the registry lacks the process or the
            line would not read back. */
        juce::String lineFor (const ProcessInfo& info, const juce::NamedValueSet& values,
                              const ProcessRegistry& registry);
    }

    namespace scriptdetail
    {
        /** Three decimals at most, trailing zeros cut, minus zero as "0". */
        juce::String formatNumber (double x);

        /** The number with its unit: "50%", "4:1", "-3 dB", or the bare number. */
        juce::String withUnit (double x, const juce::String& unit);

        /** Lower case without "..." or "(ai)", trimmed: "Change Gain..." gives "change gain". */
        juce::String clean (juce::String text);

        /** A process's name in scripts: its menu title, cleaned. */
        juce::String processName (const ProcessInfo& info);

        /** A parameter's name in scripts: its label up to the first "(", cleaned. */
        juce::String parameterName (const ParameterSpec& spec);

        /** "8000" to "192000", the twelve standard sample rates as text. */
        const juce::StringArray& getStandardRates();

        /** The text between straight double quotes (added only where missing). */
        juce::String quoted (const juce::String& text);

        /** Reads the lines of processes, plug-ins, repairs and conversions: none, with error
            untouched, when the line is none of those. */
        std::optional<ScriptStep> parseProcessLine (const juce::String& line, const ProcessRegistry& registry,
                                                    juce::String& error, bool& recognised);

        /** The line of such a step, or empty for any other step. */
        juce::String printProcessStep (const ScriptStep& step);
    }
}
