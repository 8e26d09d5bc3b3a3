/*
 * Turns one line of script text into a step with an action and its parameters, or into an error
 * message. The forms are tried in a fixed order: whole-line commands, markers, loops and regions,
 * inserted silence, then operation lines and process lines. Commands are matched on a lower-case
 * copy, while values are cut from the trimmed input and so keep their case. Times are only checked
 * here and stored as text.
 */
#include "script/Script.h"

#include "script/OperationSteps.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        /** The text before the last occurrence of " to " and the text after it. */
        std::optional<std::pair<juce::String, juce::String>> splitRange (const juce::String& text)
        {
            // "0:10 to 0:20" has the separator at 4 and gives "0:10" and "0:20". A separator at
            // the very start leaves no first time, so it is refused like a missing one.
            const auto at = text.lastIndexOf (" to ");
            if (at <= 0)
                return {};
            return std::make_pair (text.substring (0, at).trim(), text.substring (at + 4).trim());
        }

        const juce::StringArray& simpleActions()
        {
            // The whole line has to match one of these, so "marker" is taken here, while "marker
            // at 0:05" goes on to the forms below.
            static const juce::StringArray actions { "cut", "copy", "paste", "delete", "crop", "silence", "undo", "redo",
                                                     "delete except audio", "regions from markers", "marker", "region",
                                                     "loop", "fix plosives", "fix sibilance", "fix all problems",
                                                     "remove hum", "silence damaged audio" };
            return actions;
        }
    }

    //==============================================================================
    std::optional<ScriptStep> Script::parseLine (const juce::String& input, const ProcessRegistry& registry, juce::String& error)
    {
        const auto line = input.trim().toLowerCase();
        ScriptStep step;

        if (simpleActions().contains (line))
        {
            step.action = line;
            return step;
        }

        // Times are checked at 48 kHz, as the line does not know its document.
        const auto isTime = [] (const juce::String& t) { return parseTime (t, 48000.0, int64 (0)).has_value(); };

        if (line.startsWith ("marker at "))
        {
            const auto at = input.trim().substring (10).trim();
            if (isTime (at))
            {
                step.action = "marker";
                step.params.set ("time", at);
                return step;
            }
            error = TRANS ("\"{0}\" isn't a time.").replace ("{0}", at);
            return {};
        }

        // A line that starts with either prefix ends here, as a step or as an error, and never
        // reaches the later parsers.
        for (const auto* action : { "loop", "region" })
        {
            const auto prefix = juce::String (action) + " ";
            if (! line.startsWith (prefix))
                continue;
            const auto ends = splitRange (input.trim().substring (prefix.length()));
            if (ends && isTime (ends->first) && isTime (ends->second))
            {
                step.action = action;
                step.params.set ("from", ends->first);
                step.params.set ("to", ends->second);
                return step;
            }
            error = TRANS ("A range is written as two times: \"loop 0:10 to 0:20\".");
            return {};
        }

        if (line.startsWith ("insert silence "))
        {
            const auto length = input.trim().substring (15).trim();
            // The colon test refuses clock times such as "0:05" here, even where they are valid as
            // times.
            if (isTime (length) && ! length.containsChar (':'))
            {
                step.action = "insert silence";
                step.params.set ("length", length);
                return step;
            }
            error = TRANS ("\"{0}\" isn't a length.").replace ("{0}", length);
            return {};
        }

        // A step or a message ends the parsing; neither means that it isn't an operation line.
        if (auto operationStep = scriptdetail::parseOperationLine (input, error); operationStep || error.isNotEmpty())
            return operationStep;

        // The flag tells a process line with a mistake from a line that isn't one. In the first
        // case the parser's own message is kept and not replaced by the general one below.
        bool recognised = false;
        if (auto process = scriptdetail::parseProcessLine (input, registry, error, recognised); process || recognised)
            return process;

        error = line.isEmpty() ? TRANS ("The line is empty.")
                               : TRANS ("Varn doesn't know the command \"{0}\".").replace ("{0}", input.trim());
        return {};
    }
}
