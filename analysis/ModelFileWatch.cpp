#include "analysis/ModelFileWatch.h"

#include <sys/stat.h>

namespace varn
{
    namespace
    {
        /** The file's identity, size and time to the nanosecond: a file replaced or rewritten
            within a second reads as a new version. Empty when the file isn't there. */
        juce::String versionOf (const juce::File& file)
        {
            struct stat info {};
            if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                return {};
            return file.getFullPathName() + "|" + juce::String ((juce::int64) info.st_dev) + ":" + juce::String ((juce::int64) info.st_ino)
                   + "|" + juce::String ((juce::int64) info.st_size) + "|" + juce::String ((juce::int64) info.st_mtim.tv_sec) + "."
                   + juce::String ((juce::int64) info.st_mtim.tv_nsec);
        }
    }

    ModelFileWatch::ModelFileWatch (std::function<juce::File()> find, std::function<bool (const juce::File&)> checkFile)
        : findFile (std::move (find)), check (std::move (checkFile))
    {
    }

    ModelFileWatch::~ModelFileWatch()
    {
        if (checker.joinable())
            checker.join();
        cancelPendingUpdate();
    }

    ModelFileWatch::State ModelFileWatch::getState()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto file = findFile();
        const auto version = versionOf (file);
        if (version.isEmpty())
            return State::none;

        {
            const std::lock_guard<std::mutex> l (lock);
            if (version == checkedVersion)
                return checkedSound ? State::ready : State::damaged;
        }
        // One check at a time; a version that came meanwhile is checked when it ends.
        if (running.load())
            return State::checking;
        if (checker.joinable())
            checker.join();

        running = true;
        checker = std::thread ([this, file, version]
        {
            const bool sound = check (file);
            {
                const std::lock_guard<std::mutex> l (lock);
                // What was checked must be the version asked about: a file changed during the
                // check is checked again.
                checkedVersion = versionOf (file) == version ? version : juce::String();
                checkedSound = sound;
            }
            running = false;
            triggerAsyncUpdate();
        });
        return State::checking;
    }

    void ModelFileWatch::handleAsyncUpdate()
    {
        if (onChange)
            onChange();
    }
}
