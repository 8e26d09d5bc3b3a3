#pragma once

namespace varn::test
{
    /** Counts the heap allocations the current thread makes while the object lives.

        A test binary that links varn_test_allocations has malloc and its kin replaced by
        counting ones (operator new and the class library allocate through them). Sanitizer
        builds bring their own allocator and count through its malloc hook instead. Where
        neither works `isAvailable` is false and nothing is counted: tests skip themselves then.

        To find where counted allocations come from, run the test with VARN_ALLOC_TRACE=1: each
        one writes its call stack to stderr (addr2line turns the offsets into lines). */
    class ScopedAllocationCount
    {
    public:
        ScopedAllocationCount() noexcept;
        ~ScopedAllocationCount() noexcept;

        /** The allocations counted so far. */
        long get() const noexcept;

        static bool isAvailable() noexcept;

        /** True where the sanitizer's hook counts: it sees every allocation of the process, also
            those of a loaded module that calls the C library's allocator past malloc's name. */
        static bool countsEveryModule() noexcept;

    private:
        long start = 0;
        bool wasCounting = false;

        ScopedAllocationCount (const ScopedAllocationCount&) = delete;
        ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;
    };
}
