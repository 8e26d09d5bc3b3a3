#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The client of the maker's account service. */
    class Account
    {
    public:
        /** 32 lower-case hexadecimal digits that name this computer to the account service,
            the same on every run; derived from the system's device identifier, which it does
            not reveal. */
        static juce::String getMachineId();
    };
}
