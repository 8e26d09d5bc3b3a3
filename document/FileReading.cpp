/*
 * Holds a POSIX file descriptor from construction to destruction; if opening failed, it is
 * negative and readAt returns 0.
 */
#include "document/FileReading.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varn
{
    ReadOnlyFile::ReadOnlyFile (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC))
    {
    }

    ReadOnlyFile::~ReadOnlyFile()
    {
        if (fd >= 0)
            ::close (fd);
    }

    size_t ReadOnlyFile::readAt (void* dest, size_t numBytes, juce::int64 position) const noexcept
    {
        if (fd < 0 || position < 0)
            return 0;

        size_t got = 0;

        // pread may deliver less than asked, so reading goes on after the bytes already received.
        // An interrupted call is repeated; the file's end or another error stops it.
        while (got < numBytes)
        {
            const auto n = ::pread (fd, static_cast<char*> (dest) + got, numBytes - got, (off_t) position + (off_t) got);

            if (n > 0)
                got += (size_t) n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }

        return got;
    }
}
