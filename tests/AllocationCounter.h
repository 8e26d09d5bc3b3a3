#pragma once

namespace varn::test
{
    /** Counts the heap allocations and releases the current thread makes while the object
        lives (a free can take a lock or return pages to the system as much as a malloc).

        A test binary that links varn_test_allocations has malloc, free and their kin replaced
        by counting ones (operator new and delete and the class library go through them). Sanitizer
        builds bring their own allocator and count through its malloc hook instead. Where
        neither works `isAvailable` is false and nothing is counted: tests skip themselves then.

        To find where counted allocations come from, run the test with VARN_ALLOC_TRACE=1: each
        one writes its call stack to stderr (addr2line turns the offsets into lines). */
    class ScopedAllocationCount
    {
    public:
        enum class Releases { counted, leftOut };

        /** Releases are counted unless a test must leave them out (a loaded plug-in whose own
            allocations go past the counting malloc while its releases do not). */
        explicit ScopedAllocationCount (Releases releases = Releases::counted) noexcept;
        ~ScopedAllocationCount() noexcept;

        /** The allocations and releases counted so far. */
        long get() const noexcept;

        static bool isAvailable() noexcept;

        /** True where the sanitizer's hook counts: it sees every allocation of the process, also
            those of a loaded module that calls the C library's allocator past malloc's name. */
        static bool countsEveryModule() noexcept;

    private:
        long start = 0;
        bool wasCounting = false, wasCountingReleases = true;

        ScopedAllocationCount (const ScopedAllocationCount&) = delete;
        ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;
    };
}
