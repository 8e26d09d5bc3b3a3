/*
 * Works out the data and AI folders, both from the same environment variable so that they stay
 * parent and child, or else from the user's data folder.
 */
#include "analysis/core/Generator.h"

#include "document/UserFolders.h"

namespace varn
{
    namespace
    {
        // Only an absolute path counts: a relative one would move with the working folder.
        juce::File absoluteFolderFromEnvironment (const char* name)
        {
            const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
            return juce::File::isAbsolutePath (value) ? juce::File (value) : juce::File();
        }
    }

    juce::File Generator::getVarnDataDirectory()
    {
        const auto testFolder = absoluteFolderFromEnvironment ("VARN_AI_DIR");

        // An empty File stands for a variable that is unset or relative. With /tmp/x/AI the data
        // folder is /tmp/x.
        if (testFolder != juce::File())
            return testFolder.getParentDirectory();

        return UserFolders::getVarnData();
    }

    juce::File Generator::getAIDirectory()
    {
        const auto testFolder = absoluteFolderFromEnvironment ("VARN_AI_DIR");
        return testFolder != juce::File() ? testFolder : getVarnDataDirectory().getChildFile ("AI");
    }
}
