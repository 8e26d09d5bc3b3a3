#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** A file opened for reading at given positions (pread) from any number of threads at
        once. Reading this way instead of through a memory map avoids a page-table update on
        the first touch of every page, which on virtualised Linux makes a first pass over a
        long file many times slower; and a file cut by someone else simply reads short. */
    class ReadOnlyFile
    {
    public:
        explicit ReadOnlyFile (const juce::File& file);
        ~ReadOnlyFile();

        bool isOpen() const noexcept    { return fd >= 0; }

        /** Reads up to numBytes from the byte position; returns how many were read (fewer at
            the end of the file or on an error). */
        size_t readAt (void* dest, size_t numBytes, juce::int64 position) const noexcept;

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (ReadOnlyFile)
    };
}
