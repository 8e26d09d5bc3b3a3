#include "processing/ProcessInfo.h"

#include "processing/ParameterCurve.h"

namespace varn
{
    bool ParameterSpec::isShown (const juce::NamedValueSet& params) const
    {
        if (shownWhen.isEmpty())
            return true;

        const auto key = shownWhen.upToFirstOccurrenceOf ("=", false, false);
        const auto expected = shownWhen.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        const auto* value = key.isEmpty() ? nullptr : params.getVarPointer (juce::Identifier (key));

        return (value != nullptr ? static_cast<int> (*value) : 0) == expected;
    }

    double getParam (const juce::NamedValueSet& params, const char* id, double defaultValue)
    {
        if (const auto* value = params.getVarPointer (juce::Identifier (id)))
            return static_cast<double> (*value);

        return defaultValue;
    }

    juce::NamedValueSet ProcessInfo::getDefaultParams() const
    {
        juce::NamedValueSet params;

        for (const auto& p : parameters)
        {
            if (p.isCurve)
                params.set (p.id, ParameterCurve ({ { 0.0, p.defaultValue }, { 1.0, p.defaultValue } }).toString());
            else
                params.set (p.id, p.defaultValue);
        }

        return params;
    }
}
