#include "processing/analysis/Generator.h"

#include "document/Diagnostics.h"
#include "document/UserFolders.h"

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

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

        // Whether files kept in `folder` are the user's alone: the folder, or the nearest
        // ancestor that exists when it does not yet, is owned by the user and writable by no
        // one else. A folder in the shared temporary folder is not: another user could put
        // a link there, or read and change what is kept.
        bool isPrivateToUser (juce::File folder)
        {
            while (! folder.exists() && folder.getParentDirectory() != folder)
                folder = folder.getParentDirectory();

            struct stat info {};

            if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
                return false;

            return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        }
    }

    juce::File Generator::getVarnDataDirectory()
    {
        const auto testFolder = absoluteFolderFromEnvironment ("VARN_AI_DIR");

        if (testFolder == juce::File())
            return UserFolders::getVarnData();

        const auto parent = testFolder.getParentDirectory();

        if (isPrivateToUser (parent))
            return parent;

        static std::atomic<bool> told { false };

        if (! told.exchange (true))
            Diagnostics::log ("The data folder stays in " + UserFolders::getVarnData().getFullPathName() + ": "
                              + parent.getFullPathName() + " (above VARN_AI_DIR) is open to other users.");

        return UserFolders::getVarnData();
    }

    juce::File Generator::getAIDirectory()
    {
        const auto testFolder = absoluteFolderFromEnvironment ("VARN_AI_DIR");
        return testFolder != juce::File() ? testFolder : getVarnDataDirectory().getChildFile ("AI");
    }
}
