/*
 * Turns a script line about a process into the process id and the values to run it with. fromStep
 * finds the process in the registry, starts from its default values and lays the written settings
 * over them. readSetting turns each text into the stored form its parameter needs: a curve, a
 * choice's index or a plain number. One setting that can't be read makes the whole call fail with
 * a reason.
 */
#include "script/ProcessCall.h"

#include "processing/ParameterCurve.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

namespace varn
{
    namespace
    {
        /** The leading number of a value with its unit ("-3 dB", "50%", "4:1"). */
        std::optional<double> numberOf (const juce::String& text)
        {
            const auto t = text.trim();
            // Reading stops at the first character that can't belong to a number, so "-3 dB" gives
            // -3 and "4:1" gives 4.
            const auto digits = t.initialSectionContainingOnly ("0123456789.-+eE");
            // A sign, a point or an "e" alone passes the character test, so at least one digit is
            // required.
            if (digits.isEmpty() || ! digits.containsAnyOf ("0123456789"))
                return {};
            return digits.getDoubleValue();
        }

        /** "-6 dB at 0% then 0 dB at 50%" to its points; a single value is a flat curve. */
        std::optional<juce::String> curveOf (const juce::String& text)
        {
            const auto parts = juce::StringArray::fromTokens (text.replace (" then ", "\n"), "\n", "");
            if (parts.size() == 1 && ! parts[0].contains (" at "))
            {
                const auto value = numberOf (parts[0]);
                if (! value)
                    return {};
                // The same value at both ends, 0 and 1, holds the curve level.
                return ParameterCurve ({ { 0.0, *value }, { 1.0, *value } }).toString();
            }
            std::vector<ParameterCurve::Point> points;
            for (const auto& part : parts)
            {
                const auto value = numberOf (part.upToLastOccurrenceOf (" at ", false, false));
                const auto time = numberOf (part.fromLastOccurrenceOf (" at ", false, false));
                // The time must be written as a percentage. One bad point rejects the whole curve,
                // so no part of it is used.
                if (! value || ! time || ! part.trim().endsWithChar ('%'))
                    return {};
                // Times are stored as fractions: "0 dB at 50%" becomes the point 0.5, 0.
                points.emplace_back (*time / 100.0, *value);
            }
            return ParameterCurve (std::move (points)).toString();
        }

        // Reads one setting's text by the kind of its parameter and stores it under the
        // parameter's id. On false, values is unchanged.
        bool readSetting (const ParameterSpec& spec, const juce::String& text, juce::NamedValueSet& values)
        {
            if (spec.isCurve)
            {
                const auto curve = curveOf (text);
                if (curve)
                    values.set (spec.id, *curve);
                return curve.has_value();
            }
            if (! spec.choices.isEmpty())
            {
                for (int i = 0; i < spec.choices.size(); ++i)
                    if (scriptdetail::clean (spec.choices[i]) == scriptdetail::clean (text))
                    {
                        // A choice is stored as its position in the list, counted from 0, so the
                        // third choice is 2.0. Both texts went through clean, so they are compared
                        // in the same form.
                        values.set (spec.id, (double) i);
                        return true;
                    }
                return false;
            }
            const auto number = numberOf (text);
            if (number)
                values.set (spec.id, *number);
            return number.has_value();
        }
    }

    std::optional<ProcessCall> ProcessCall::fromStep (const ScriptStep& step, const ProcessRegistry& registry, juce::String& error)
    {
        error.clear();
        const ProcessInfo* info = nullptr;
        if (step.action == "normalize")
            info = registry.find ("NORM");
        else if (step.action == "process")
            for (const auto& candidate : registry.getDescriptions())
                if (scriptdetail::processName (candidate) == step.params["process"].toString())
                    info = &candidate;
        // An unknown process name ends here as well, with error still empty.
        if (info == nullptr)
            return {};

        // Defaults come first, so a setting the step doesn't mention keeps its default.
        ProcessCall call { info->id, info->getDefaultParams() };
        if (step.action == "normalize")
        {
            const auto level = step.params["level"].toString().trim();
            const auto number = numberOf (level);
            if (! number)
            {
                error = TRANS ("\"{0}\" isn't a level.").replace ("{0}", level);
                return {};
            }
            // The sign at the end decides which of two values is set, and unit says which one
            // counts: "50%" sets unit 1 and percent 50, "-1 dB" sets unit 0 and level -1.
            const bool percent = level.endsWithChar ('%');
            call.values.set ("unit", percent ? 1.0 : 0.0);
            call.values.set (percent ? "percent" : "level", *number);
            return call;
        }

        for (const auto& setting : step.params)
        {
            const auto name = setting.name.toString();
            // This entry names the process itself and was used to find it above.
            if (name == "process")
                continue;
            const auto spec = std::find_if (info->parameters.begin(), info->parameters.end(),
                                            [&name] (const ParameterSpec& s) { return scriptdetail::parameterName (s) == name; });
            if (spec == info->parameters.end() || ! readSetting (*spec, setting.value.toString(), call.values))
            {
                error = TRANS ("{0} has no setting \"{1}\".").replace ("{0}", scriptdetail::processName (*info))
                                                            .replace ("{1}", name + " " + setting.value.toString());
                return {};
            }
        }
        return call;
    }
}
