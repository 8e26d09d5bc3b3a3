#include "document/ScratchSpace.h"

#include "document/UserFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace varn
{
    namespace
    {
        // A real folder (not a link to one) that belongs to this user.
        bool isPrivateFolder (const juce::File& folder)
        {
            struct stat info {};

            return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
                && S_ISDIR (info.st_mode)
                && info.st_uid == ::geteuid();
        }

        // Creates what is missing with mode 0700 and checks the folder itself.
        bool makePrivateFolder (const juce::File& folder)
        {
            if (folder.getFullPathName().isEmpty())
                return false;

            struct stat info {};

            if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
            {
                const auto parent = folder.getParentDirectory();

                if (parent != folder && ! parent.isDirectory() && ! makePrivateFolder (parent))
                    return false;

                if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
                    return false;
            }

            return isPrivateFolder (folder);
        }

        constexpr const char* lockName = ".lock";

        // A run holds an exclusive lock on its folder's lock file for as long as it lives;
        // -1 when the lock is held by someone else or cannot be made.
        int lockSession (const juce::File& folder, bool create)
        {
            const auto path = folder.getChildFile (lockName).getFullPathName();
            const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);

            if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                ::close (fd);
                return -1;
            }

            return fd;
        }

        // Runs that ended without cleaning up (a crash, a kill) leave their folders behind;
        // unlike the temporary folder, the cache folder is never emptied by the system.
        void removeStaleSessions (const juce::File& root, const juce::File& own)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (root, false, "session-*", juce::File::findDirectories))
            {
                const auto folder = entry.getFile();

                if (folder == own || ! isPrivateFolder (folder))
                    continue;

                const int fd = lockSession (folder, false);

                if (fd >= 0)
                {
                    folder.deleteRecursively();
                    ::close (fd);
                }
            }
        }

        // The folder of the run's scratch space, for its temporary files; empty when there is none.
        std::mutex runFolderLock;
        juce::File runFolder;

        juce::File makeSessionFolder()
        {
            const auto random = (juce::uint32) juce::Random::getSystemRandom().nextInt();
            const auto name = "session-" + juce::String (juce::Time::currentTimeMillis())
                            + "-" + juce::String::toHexString ((juce::int64) random);

            return ScratchSpace::getDefaultRoot().getChildFile (name);
        }
    }

    juce::File ScratchSpace::getDefaultRoot()
    {
        // Scratch files can hold gigabytes: a disk folder beats a RAM-backed /tmp.
        const auto preferred = UserFolders::getCacheHome().getChildFile ("Varn").getChildFile ("Varn Scratch");

        if (makePrivateFolder (preferred))
        {
            ::chmod (preferred.getFullPathName().toRawUTF8(), 0700); // ours, also when made before
            return preferred;
        }

        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Varn Scratch");
    }

    ScratchSpace::ScratchSpace (juce::File folderToUse)
        : folder (folderToUse == juce::File() ? makeSessionFolder() : folderToUse),
          ownsFolder (folderToUse == juce::File())
    {
        // A failure shows when a writer cannot be created.
        if (makePrivateFolder (folder) && ownsFolder)
        {
            lockFd = lockSession (folder, true);
            removeStaleSessions (folder.getParentDirectory(), folder);
            const std::lock_guard<std::mutex> l (runFolderLock);
            if (runFolder == juce::File())
                runFolder = folder;
        }
    }

    ScratchSpace::~ScratchSpace()
    {
        {
            const std::lock_guard<std::mutex> l (runFolderLock);
            if (runFolder == folder && ownsFolder)
                runFolder = juce::File();
        }
        if (ownsFolder && isPrivateFolder (folder))
            folder.deleteRecursively();

        if (lockFd >= 0)
            ::close (lockFd);
    }

    juce::File ScratchSpace::temporaryFile (const juce::String& ending)
    {
        juce::File folder;
        {
            const std::lock_guard<std::mutex> l (runFolderLock);
            folder = runFolder;
        }
        if (folder == juce::File() || ! isPrivateFolder (folder))
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto random = (juce::uint32) juce::Random::getSystemRandom().nextInt();
        return folder.getNonexistentChildFile ("temp-" + juce::String::toHexString ((juce::int64) random), ending, false);
    }

    std::unique_ptr<WorkspaceWriter> ScratchSpace::createWriter (int numChannels, double sampleRate)
    {
        // The run's own folder also needs a parent that nobody else can rearrange.
        if (! makePrivateFolder (folder) || (ownsFolder && ! isPrivateFolder (folder.getParentDirectory())))
            return {};

        // Numbers whose file is already there (left by an earlier user of a given folder)
        // are skipped rather than written over.
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            const int number = ++nextNumber;
            const auto file = folder.getChildFile ("ws-" + juce::String (number) + ".f32");

            if (file.exists())
                continue;

            auto writer = std::make_unique<WorkspaceWriter> (file, numChannels, sampleRate);

            if (writer->isOpen())
                return writer;

            break;
        }

        return {};
    }
}
