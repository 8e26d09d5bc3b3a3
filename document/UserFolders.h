#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache. */
    juce::File userCacheFolder();
}
