#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** Opens the web address the user setting `key` holds (else `fallback`) in the default
        browser; with neither, says that this copy has no address set for `what`. */
    void openAddress (AppContext& context, const char* key, const juce::String& what, const juce::String& fallback = {});

    /** Test seam: when set, gets the address instead of the browser. Never set by the program. */
    inline std::function<void (const juce::URL&)> openAddressForTesting;
}
