#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** One command of the script language: an action ("open", "save", "save as",
        "save as project", "close", or a process's line) and its parameters ("file" for
        "open"). A value: copied freely and handed from the application to an editor. */
    struct ScriptStep
    {
        juce::String action;
        juce::NamedValueSet params;

        /** The step's line: the action, then each parameter as name, a space and its value,
            separated by commas; a value with a comma or a quote mark is quoted. */
        juce::String toText() const;
    };
}
