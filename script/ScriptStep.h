#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** One command of the script language: an action in lower case ("select", "go to",
        "insert plug-in", "process" ...) and its named values, in the order they were set.
        A plain value: copying copies everything, nothing is shared. */
    struct ScriptStep
    {
        juce::String action;
        juce::NamedValueSet params;

        /** The step's one canonical line, which names its undo step and fills the history;
            an action the language does not know prints as its bare name. */
        juce::String toText() const;
    };
}
