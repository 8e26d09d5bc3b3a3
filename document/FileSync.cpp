/*
 * Pushes a file's data and permissions, or a folder's entries, to disk through a descriptor opened
 * just for that, using POSIX fsync.
 */
#include "document/FileSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn
{
    bool syncFile (const juce::File& file, const juce::File& replaced)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        struct stat old {};

        // The mode is changed before the fsync so that the same flush covers it; with no replaced
        // file it stays as it is.
        if (replaced != juce::File() && ::stat (replaced.getFullPathName().toRawUTF8(), &old) == 0)
            ::fchmod (fd, old.st_mode & 07777);

        const bool ok = ::fsync (fd) == 0;
        ::close (fd);
        return ok;
    }

    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
}
