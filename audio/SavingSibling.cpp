#include "audio/SavingSibling.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn
{
    namespace
    {
        constexpr const char* mark = ".varn-saving";

        /** The open file is still the one of that name (none took its place or deleted it). */
        bool isStillAt (int fd, const char* path)
        {
            struct stat open {}, named {};
            return ::fstat (fd, &open) == 0 && ::lstat (path, &named) == 0
                && open.st_dev == named.st_dev && open.st_ino == named.st_ino && S_ISREG (named.st_mode);
        }

        /** The file of that name, when it is a plain file nobody holds: deleted. Held: false. */
        bool removeUnheld (const char* path, bool& removed)
        {
            removed = false;
            const int old = ::open (path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (old < 0)
            {
                // A link of that name holds nothing of anyone's: it goes, as a file would.
                if (errno == ELOOP)
                    removed = ::unlink (path) == 0;
                return true;
            }
            const bool free = ::flock (old, LOCK_EX | LOCK_NB) == 0;
            if (free && isStillAt (old, path))
                removed = ::unlink (path) == 0;
            ::close (old);
            return free;
        }
    }

    SavingSibling::SavingSibling (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        const auto* name = path.toRawUTF8();

        // A cleaner in another run may take a new file's lock before this one does, and delete
        // it: then the file is made again.
        for (int attempt = 0; attempt < 5 && fd < 0; ++attempt)
        {
            bool removed = false;
            if (! removeUnheld (name, removed))
            {
                busy = true;
                return;
            }
            const int made = ::open (name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (made < 0)
            {
                if (errno == EEXIST)
                    continue;
                return;
            }
            if (::flock (made, LOCK_EX | LOCK_NB) == 0 && isStillAt (made, name))
                fd = made;
            else
                ::close (made);
        }
    }

    SavingSibling::~SavingSibling()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool SavingSibling::isSavingName (const juce::String& fileName)
    {
        if (! fileName.startsWithChar ('.'))
            return false;
        const auto at = fileName.lastIndexOf (mark);
        if (at < 2)
            return false;
        const auto after = fileName.substring (at + juce::String (mark).length());
        return after.isEmpty()
            || (after.length() > 1 && after.startsWithChar ('.')
                && after.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
    }

    int SavingSibling::removeLeftovers (const juce::File& folder)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*varn-saving*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            if (! isSavingName (file.getFileName()))
                continue;
            bool removed = false;
            removeUnheld (file.getFullPathName().toRawUTF8(), removed);
            count += removed ? 1 : 0;
        }
        return count;
    }
}
