#include "script/ScriptStep.h"

namespace varn
{
    juce::String ScriptStep::toText() const
    {
        juce::StringArray parts;
        for (const auto& param : params)
        {
            auto value = param.value.toString();
            if (value.containsAnyOf (",\""))
                value = value.replace ("\"", "\\\"").quoted();
            parts.add (param.name.toString() + " " + value);
        }

        if (parts.isEmpty())
            return action;
        return action + " " + parts.joinIntoString (", ");
    }
}
