#pragma once

#include "document/Document.h"
#include "processing/ProcessInfo.h"
#include "script/ScriptCatalogue.h"
#include "script/ScriptStep.h"

#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace varn
{
    class ParameterCurve;
    class ProcessRegistry;

    /** The script language: whole scripts and single lines to steps, steps back to their one
        canonical line, the values in words those lines hold, and the lines that stand for a
        process's settings, a selection and a document's history. Pure functions of the text
        and the registry; any thread. */
    namespace Script
    {
        /** One line that did not parse: its 1-based number and the message, translated. */
        struct Error
        {
            int line = 0;
            juce::String message;
        };

        /** A whole script: the steps of the lines that parsed with their line numbers, and
            one error per line that did not. */
        struct Parsed
        {
            std::vector<ScriptStep> steps;
            std::vector<int> lineNumbers;   // parallel to steps
            std::vector<Error> errors;
        };

        /** Every line of the text; blank lines and "#" comments give neither a step nor an
            error. Never fails as a whole. */
        Parsed parse (const juce::String& text, const ProcessRegistry& registry);

        /** What each line of the last parse gave, by its trimmed text, for a script parsed again
            after a small change (the batch window's check as the user types). */
        struct LineCache
        {
            struct Line
            {
                std::optional<ScriptStep> step;
                juce::String error;
            };
            std::map<juce::String, Line> lines;
        };

        /** parse, taking the lines the cache knows from it; afterwards the cache holds exactly
            this text's lines. The cache belongs to one registry. */
        Parsed parse (const juce::String& text, const ProcessRegistry& registry, LineCache& cache);

        /** The text with every byte that is not part of well-formed UTF-8 (overlong forms,
            surrogates and cut sequences included) read as U+FFFD: a script from a file may hold
            anything, and JUCE's string walking trusts its bytes. The text itself when well formed. */
        juce::String wellFormed (const juce::String& text);

        /** One line to a step; none, with the reason in error, when it does not parse. */
        std::optional<ScriptStep> parseLine (const juce::String& line, const ProcessRegistry& registry,
                                             juce::String& error);

        /** The steps' lines joined with "\n". */
        juce::String toText (const std::vector<ScriptStep>& steps);

        /** The line parsed and printed back in standard form; empty when it does not parse. */
        juce::String canonicalLine (const juce::String& line, const ProcessRegistry& registry);

        //==============================================================================
        /** A time text to a sample position: a clock time ("1:30", "1:02:03.25"), an amount in
            "s", "ms", "min" or "samples", or "N% of length" when a length is given. None for
            anything else, a bare number included. */
        std::optional<juce::int64> parseTime (const juce::String& text, double sampleRate,
                                              std::optional<juce::int64> length);

        /** "0:00", "0:05.5", "1:02:03.25". */
        juce::String formatTime (juce::int64 samples, double sampleRate);

        /** "1.5 s" when that reads back exactly, else "1001 samples". */
        juce::String formatLength (juce::int64 samples, double sampleRate);

        /** The pattern with its first "#" (and the zeros after it, which set a padded width)
            replaced by start + index, or, for a single-letter start, by letters from it (A to
            Z, then AA, AB ...) in its case. */
        juce::String numberedName (const juce::String& pattern, const juce::String& start, int index);

        //==============================================================================
        /** The line that runs the process with these values ("normalize to 0 dB",
            "gain +3 dB", "fade in s curve"); empty when the registry lacks the process or the
            line would not read back. */
        juce::String lineFor (const ProcessInfo& info, const juce::NamedValueSet& values,
                              const ProcessRegistry& registry);

        /** The line that recreates a selection: "go to 0:10", "go to end", "select all" or
            "select 0:01 to 0:02". */
        juce::String selectionLine (juce::Range<juce::int64> selection, juce::int64 length, double sampleRate);

        /** Whether the line acts on the selection (so a script from the history must select
            first) rather than on a place of its own. */
        bool usesSelection (const juce::String& line);

        /** The history as a script: each edit's line, preceded by the track and selection
            lines it needs, and a comment for an edit no script line does. */
        juce::String fromHistory (const std::vector<Document::HistoryEntry>& entries);
    }

    namespace scriptdetail
    {
        /** Three decimals at most (or as many as given), trailing zeros cut, minus zero as "0". */
        juce::String formatNumber (double x, int decimals = 3);

        /** The decimals a value on this step needs to be written exactly: at least three,
            four for a step of 0.0001, up to ten. */
        int decimalsForStep (double step);

        /** The number with its unit: "50%", "4:1", "-3 dB", or the bare number. */
        juce::String withUnit (double x, const juce::String& unit, int decimals = 3);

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

        /** "all tracks", "no tracks", "the last track", "track 1", "tracks 1, "Vocals"",
            "channels 1, 2" (noun "track" or "channel"). */
        juce::String describeTracks (const juce::var& list, const juce::String& noun);

        /** A curve in words: one value when flat, else "0 dB at 0% then -6 dB at 100%". */
        juce::String curveText (const ParameterCurve& curve, const juce::String& unit);

        /** Points separated by "|" ("-6 dB at 0%|0 dB at 100%") to a curve spanning 0 to 1. */
        ParameterCurve curveFromText (const juce::String& text);

        /** The leading number of the parameter's text, read up to its first space; fallback
            when the step has no such parameter. */
        double numberIn (const ScriptStep& step, const char* key, double fallback);

        /** The Levenshtein distance, case counting. */
        int editDistance (const juce::String& a, const juce::String& b);

        /** The same over code points, or atLeast once the distance is known to be atLeast or
            more: a search for the nearest text stops each comparison there. */
        using CodePoints = std::basic_string_view<juce::juce_wchar>;
        int editDistance (CodePoints a, CodePoints b, int atLeast);

        /** The settings a process step stands for, from the process's defaults; keys that name
            no parameter are ignored. */
        juce::NamedValueSet paramsFromStep (const ProcessInfo& info, const ScriptStep& step);
    }
}
