/*
 * Builds parameter and process descriptions and reads values back out of parameter sets. The
 * factories return plain values that callers go on to adjust, and the ids given there are the keys
 * that getParam, isShown and the presets look up.
 */
#include "processing/ProcessInfo.h"

#include "processing/ParameterCurve.h"

namespace varn
{
    bool ParameterSpec::isShown (const juce::NamedValueSet& params) const
    {
        if (shownWhen.isEmpty())
            return true;

        // For "output=2" the key is "output" and the expected value 2. Without an equals sign the
        // whole text is the key and 0 is expected.
        const auto key = shownWhen.upToFirstOccurrenceOf ("=", false, false);
        const auto expected = shownWhen.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        // An empty key is never made into an Identifier, which must not be empty; it reads as 0,
        // like a missing one.
        const auto* value = key.isEmpty() ? nullptr : params.getVarPointer (juce::Identifier (key));

        return (value != nullptr ? static_cast<int> (*value) : 0) == expected;
    }

    ParameterSpec ParameterSpec::number (const juce::String& id, const juce::String& name, const juce::String& unit,
                                         double minimum, double maximum, double defaultValue, double step)
    {
        ParameterSpec param;
        param.id = id;
        param.name = name;
        param.unit = unit;
        param.minimum = minimum;
        param.maximum = maximum;
        param.defaultValue = defaultValue;
        param.step = step;
        return param;
    }

    ParameterSpec ParameterSpec::choice (const juce::String& id, const juce::String& name,
                                         const juce::StringArray& choices, int defaultIndex)
    {
        // Three texts give the range 0 to 2. The lower limit of 0 keeps an empty list from
        // producing a maximum of -1.
        auto param = number (id, name, {}, 0.0, (double) juce::jmax (0, choices.size() - 1), (double) defaultIndex, 1.0);
        param.choices = choices;
        return param;
    }

    ParameterSpec ParameterSpec::shownOnlyWhen (const juce::String& condition) const
    {
        // Works on a copy, so it can be chained onto number or choice while the original stays as
        // it was.
        auto param = *this;
        param.shownWhen = condition;
        return param;
    }

    double getParam (const juce::NamedValueSet& params, const char* id, double defaultValue)
    {
        if (const auto* value = params.getVarPointer (juce::Identifier (id)))
            return static_cast<double> (*value);

        return defaultValue;
    }

    ProcessInfo::Preset ProcessInfo::Preset::make (const char* name, std::initializer_list<std::pair<const char*, double>> values)
    {
        Preset p;
        p.name = name;
        // If an id is listed twice, the later value wins.
        for (auto& [id, value] : values)
            p.params.set (id, value);
        return p;
    }

    // Parameters and presets are left empty for the caller to fill in.
    ProcessInfo ProcessInfo::builtIn (const juce::String& id, const juce::String& title, const juce::String& category,
                                      bool changesLength)
    {
        ProcessInfo info;
        info.id = id;
        info.title = title;
        info.category = category;
        info.inScripts = true;
        info.changesLength = changesLength;
        return info;
    }

    juce::NamedValueSet ProcessInfo::getDefaultParams() const
    {
        juce::NamedValueSet params;

        for (const auto& p : parameters)
        {
            // A curve with default 50 becomes two points of value 50, at positions 0 and 1, stored
            // as text.
            if (p.isCurve)
                params.set (p.id, ParameterCurve ({ { 0.0, p.defaultValue }, { 1.0, p.defaultValue } }).toString());
            else
                params.set (p.id, p.defaultValue);
        }

        return params;
    }
}
