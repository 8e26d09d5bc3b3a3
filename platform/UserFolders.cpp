#include "platform/UserFolders.h"

namespace varn
{
    juce::File UserFolders::getDataHome()
    {
        // A relative value would move with the working folder, so it does not count.
        const auto value = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

        if (juce::File::isAbsolutePath (value))
            return juce::File (value);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    }
}
