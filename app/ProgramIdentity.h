#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The program's name, version and build as the user, logs, reports and the account
        service see them. */
    struct ProgramIdentity
    {
        static constexpr const char* applicationName = "Varn 8";
        static constexpr const char* version = "8.0.0";
        static constexpr int buildNumber = 553;

        /** "8.0.0 (553)". */
        static juce::String getVersionText()    { return juce::String (version) + " (" + juce::String (buildNumber) + ")"; }
    };
}
