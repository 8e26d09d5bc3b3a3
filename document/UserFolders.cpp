/*
 * Picks each per-user folder from its environment variable or a fixed place below the home folder,
 * asking afresh at every call.
 */
#include "document/UserFolders.h"

namespace varn
{
    namespace
    {
        juce::File folderFromEnvironment (const char* name, const char* fallbackInHome)
        {
            const auto value = juce::SystemStats::getEnvironmentVariable (name, {});

            if (juce::File::isAbsolutePath (value))
                return juce::File (value);

            // Reached for an unset variable as well as a relative one; the fallback may span
            // several levels, as .local/share does.
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackInHome);
        }
    }

    juce::File UserFolders::getCacheHome()  { return folderFromEnvironment ("XDG_CACHE_HOME", ".cache"); }
    juce::File UserFolders::getDataHome()   { return folderFromEnvironment ("XDG_DATA_HOME", ".local/share"); }
    juce::File UserFolders::getConfigHome() { return folderFromEnvironment ("XDG_CONFIG_HOME", ".config"); }
    juce::File UserFolders::getStateHome()  { return folderFromEnvironment ("XDG_STATE_HOME", ".local/state"); }
}
