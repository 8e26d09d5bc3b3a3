#pragma once

#include "script/ScriptStep.h"

#include <optional>

namespace varn
{
    class ProcessRegistry;

    /** A registry process and the values it runs with: what a process line stands for. */
    struct ProcessCall
    {
        juce::String id;
        juce::NamedValueSet values;

        /** The process of a "process" or "normalize" step with its defaults and the step's
            settings over them: the values the editor's dialog gave when it recorded the line.
            None with error empty for any other step; none with the reason for a setting that
            does not read. Pure; any thread. */
        static std::optional<ProcessCall> fromStep (const ScriptStep& step, const ProcessRegistry& registry, juce::String& error);
    };
}
