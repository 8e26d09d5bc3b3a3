#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    class AppContext;

    /** Opens the web address the user setting `key` holds (else `fallback`) in the default
        browser; with neither, says that this copy has no address set for `what`. */
    void openAddress (AppContext& context, const char* key, const juce::String& what, const juce::String& fallback = {});
}
