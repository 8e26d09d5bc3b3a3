#include "script/Script.h"

#include "script/OperationSteps.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        bool isDigitsAndDots (const juce::String& text)
        {
            return text.isNotEmpty() && text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789");
        }

        std::optional<int64> secondsToSamples (double seconds, double sampleRate)
        {
            if (! std::isfinite (seconds) || seconds < 0.0 || seconds > 10000000.0)
                return {};
            return (int64) std::round (seconds * sampleRate);
        }

        /** A number and the unit after it, in one token or two ("2.5s", "2.5 s"). */
        std::optional<std::pair<double, juce::String>> readAmount (const juce::String& text)
        {
            auto t = text.trim().replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-");
            int end = 0;
            if (t.isNotEmpty() && juce::String ("0123456789.-+").containsChar (t[0]))
            {
                end = 1;
                while (end < t.length() && juce::String ("0123456789.").containsChar (t[end]))
                    ++end;
            }
            const auto number = t.substring (0, end);
            if (! number.containsAnyOf ("0123456789"))
                return {};

            auto unit = t.substring (end).trim().toLowerCase();
            if (unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds")
                unit = "s";
            else if (unit == "mins" || unit == "minute" || unit == "minutes")
                unit = "min";
            else if (unit == "sample")
                unit = "samples";
            if (unit.containsChar (' '))
                return {};
            return std::make_pair (number.getDoubleValue(), unit);
        }

        /** The text before the last occurrence of " to " and the text after it. */
        std::optional<std::pair<juce::String, juce::String>> splitRange (const juce::String& text)
        {
            const auto at = text.lastIndexOf (" to ");
            if (at <= 0)
                return {};
            return std::make_pair (text.substring (0, at).trim(), text.substring (at + 4).trim());
        }

        const juce::StringArray& simpleActions()
        {
            static const juce::StringArray actions { "cut", "copy", "paste", "delete", "crop", "silence", "undo", "redo",
                                                     "delete except audio", "regions from markers", "marker", "region",
                                                     "loop", "fix plosives", "fix sibilance", "fix all problems",
                                                     "remove hum", "silence damaged audio" };
            return actions;
        }
    }

    //==============================================================================
    juce::String scriptdetail::formatNumber (double x)
    {
        auto text = juce::String (x, 3);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        if (text == "-0")
            text = "0";
        return text;
    }

    std::optional<int64> Script::parseTime (const juce::String& input, double sampleRate, std::optional<int64> length)
    {
        const auto text = input.trim().toLowerCase();
        if (sampleRate <= 0.0 || text.isEmpty())
            return {};

        if (text.endsWith ("% of length"))
        {
            const auto number = text.upToFirstOccurrenceOf ("%", false, false).trim();
            if (! isDigitsAndDots (number) || ! length)
                return {};
            const auto share = number.getDoubleValue();
            if (share > 100.0)
                return {};
            return (int64) std::round (share * (double) *length / 100.0);
        }

        if (text.containsChar (':'))
        {
            auto parts = juce::StringArray::fromTokens (text, ":", "");
            if (parts.size() < 2 || parts.size() > 3)
                return {};
            for (auto& part : parts)
                if (! isDigitsAndDots (part))
                    return {};
            double seconds = 0.0;
            for (auto& part : parts)
                seconds = seconds * 60.0 + part.getDoubleValue();
            return secondsToSamples (seconds, sampleRate);
        }

        const auto amount = readAmount (text);
        if (! amount)
            return {};
        const auto [value, unit] = *amount;
        if (unit == "samples")
        {
            if (value < 0.0 || value >= 1.0e12 || value != std::round (value))
                return {};
            return (int64) value;
        }
        if (unit == "ms")
            return secondsToSamples (value / 1000.0, sampleRate);
        if (unit == "s")
            return secondsToSamples (value, sampleRate);
        if (unit == "min")
            return secondsToSamples (value * 60.0, sampleRate);
        return {};
    }

    juce::String Script::formatTime (int64 samples, double sampleRate)
    {
        const auto seconds = sampleRate > 0.0 ? (double) samples / sampleRate : 0.0;
        const auto whole = (int64) std::floor (seconds);
        auto fraction = juce::String (seconds - (double) whole, 6);
        if (fraction == "1.000000")
            return formatTime ((int64) std::round ((double) (whole + 1) * sampleRate), sampleRate);

        fraction = fraction.fromFirstOccurrenceOf (".", true, false).trimCharactersAtEnd ("0");
        if (fraction == ".")
            fraction = {};

        const auto minutes = juce::String ((whole / 60) % 60).paddedLeft ('0', whole >= 3600 ? 2 : 1);
        const auto secs = juce::String (whole % 60).paddedLeft ('0', 2);
        const auto hours = whole >= 3600 ? juce::String (whole / 3600) + ":" : juce::String();
        return hours + minutes + ":" + secs + fraction;
    }

    juce::String Script::formatLength (int64 samples, double sampleRate)
    {
        if (sampleRate > 0.0)
        {
            const auto seconds = std::round ((double) samples / sampleRate * 1.0e6) / 1.0e6;
            const auto text = scriptdetail::formatNumber (seconds);
            if (parseTime (text + " s", sampleRate, {}) == samples)
                return text + " s";
        }
        return juce::String (samples) + " samples";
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
                step.params.set ("at", at);
                return step;
            }
            error = TRANS ("\"{0}\" isn't a time.").replace ("{0}", at);
            return {};
        }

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
            if (isTime (length) && ! length.containsChar (':'))
            {
                step.action = "insert silence";
                step.params.set ("length", length);
                return step;
            }
            error = TRANS ("\"{0}\" isn't a length.").replace ("{0}", length);
            return {};
        }

        if (auto operationStep = scriptdetail::parseOperationLine (input, error); operationStep || error.isNotEmpty())
            return operationStep;

        bool recognised = false;
        if (auto process = scriptdetail::parseProcessLine (input, registry, error, recognised); process || recognised)
            return process;

        error = line.isEmpty() ? TRANS ("The line is empty.")
                               : TRANS ("Varn doesn't know the command \"{0}\".").replace ("{0}", input.trim());
        return {};
    }

    juce::String Script::printStep (const ScriptStep& step)
    {
        if (const auto line = scriptdetail::printProcessStep (step); line.isNotEmpty())
            return line;
        const auto param = [&step] (const char* name) { return step.params[name].toString(); };
        if ((step.action == "loop" || step.action == "region") && step.params.contains ("from"))
            return step.action + " " + param ("from") + " to " + param ("to");
        if (step.action == "marker" && step.params.contains ("at"))
            return "marker at " + param ("at");
        if (step.action == "insert silence")
            return "insert silence " + param ("length");
        if (const auto operationLine = scriptdetail::printOperationStep (step); operationLine.isNotEmpty())
            return operationLine;
        return step.toText();
    }

    juce::String Script::canonicalLine (const juce::String& line, const ProcessRegistry& registry)
    {
        juce::String error;
        if (auto step = parseLine (line, registry, error))
            return printStep (*step);
        return {};
    }
}
