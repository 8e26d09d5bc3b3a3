#pragma once

#include "script/ScriptStep.h"

#include <initializer_list>
#include <utility>

namespace varn::test
{
    /** A step built by hand: its action and its parameters in order. */
    inline ScriptStep step (const char* action, std::initializer_list<std::pair<const char*, juce::var>> params = {})
    {
        ScriptStep s;
        s.action = action;
        for (const auto& [key, value] : params)
            s.params.set (key, value);
        return s;
    }

    inline juce::var list (std::initializer_list<juce::var> items)
    {
        return juce::var (juce::Array<juce::var> (items));
    }
}
