#include "document/UserFolders.h"

namespace varn
{
    juce::File userCacheFolder()
    {
        const juce::File xdg (juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}));

        if (juce::File::isAbsolutePath (xdg.getFullPathName()))
            return xdg;

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    }
}
