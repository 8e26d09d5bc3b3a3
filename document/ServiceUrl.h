#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Addresses of the maker's web services (reports, account, updates), which are settings.
        A request goes out only to an "https://" address, or to "http://" on this computer's
        loopback (a test's own server); anything else is refused before it is sent. */
    struct ServiceUrl
    {
        static bool isAllowed (const juce::String& url);
        /** The root with the path below it, one "/" between them. */
        static juce::String join (const juce::String& root, const juce::String& path);
    };
}
