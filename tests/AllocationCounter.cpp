/*
 * Counts heap calls per thread from in front of the allocator, either through the sanitizer's
 * hooks or by defining malloc and its kin and forwarding to glibc's own entry points. Both ways
 * add to a thread-local count while the thread's flag is set. ScopedAllocationCount sets that
 * flag, remembers the count it started from and puts the earlier flags back when it ends.
 * Elsewhere the count stays at zero.
 */
#include "AllocationCounter.h"
#include "SanitizerBuild.h"

#include <cstddef>

// Ordinary glibc builds interpose malloc and its kin; the sanitizer builds own malloc themselves
// and report each allocation to a hook installed here instead.
#if VARN_SANITIZED_BUILD
 #define VARN_COUNT_ALLOCATIONS 1
 #define VARN_ALLOCATIONS_BY_HOOKS 1
#elif defined (__GLIBC__)
 #define VARN_COUNT_ALLOCATIONS 1
 #define VARN_ALLOCATIONS_BY_HOOKS 0
#else
 #define VARN_COUNT_ALLOCATIONS 0
 #define VARN_ALLOCATIONS_BY_HOOKS 0
#endif

namespace
{
    // Per thread, so allocations made by other threads meanwhile don't disturb a test's number.
    thread_local bool counting = false, countingReleases = true;
    thread_local long count = 0;
}

#if VARN_COUNT_ALLOCATIONS
 #include <execinfo.h>
 #include <unistd.h>

 #include <cstdlib>

namespace
{
    // With VARN_ALLOC_TRACE set, each counted allocation writes its call stack to stderr
    // (through calls that allocate nothing once warmed up), to find where it came from.
    thread_local bool tracing = false;

    void traceAllocation()
    {
        static const bool wanted = std::getenv ("VARN_ALLOC_TRACE") != nullptr;
        // backtrace may itself allocate on first use, which would come back here through the
        // counting malloc; the tracing flag ends that recursion.
        if (! wanted || tracing)
            return;
        tracing = true;
        void* frames[48];
        const int n = backtrace (frames, 48);
        static const char heading[] = "---- counted allocation\n";
        [[maybe_unused]] const auto written = ::write (2, heading, sizeof (heading) - 1);
        // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
        backtrace_symbols_fd (frames, n, 2);
        tracing = false;
    }
}

#endif

#if VARN_ALLOCATIONS_BY_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
    // A global's initializer, so the hooks are installed during start-up without a call from the
    // tests. Freeing null is not counted.
    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
        [] (const volatile void*, size_t) { if (counting) { ++count; traceAllocation(); } },
        [] (const volatile void* p) { if (counting && countingReleases && p != nullptr) { ++count; traceAllocation(); } });
}
#elif VARN_COUNT_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void free (void* p)                      { if (counting && countingReleases && p != nullptr) { ++count; traceAllocation(); } __libc_free (p); }
    void* malloc (size_t n)                  { if (counting) { ++count; traceAllocation(); } return __libc_malloc (n); }
    void* calloc (size_t n, size_t size)     { if (counting) { ++count; traceAllocation(); } return __libc_calloc (n, size); }
    // Counts as one allocation, even when it moves the block, and does so whether or not releases
    // are counted.
    void* realloc (void* p, size_t n)        { if (counting) { ++count; traceAllocation(); } return __libc_realloc (p, n); }
    void* aligned_alloc (size_t a, size_t n) { if (counting) { ++count; traceAllocation(); } return __libc_memalign (a, n); }
    void* memalign (size_t a, size_t n)      { if (counting) { ++count; traceAllocation(); } return __libc_memalign (a, n); }
    int posix_memalign (void** p, size_t a, size_t n)
    {
        if (counting) { ++count; traceAllocation(); }
        *p = __libc_memalign (a, n);
        // posix_memalign reports failure by its return value, not by a null result alone.
        return *p != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

namespace varn::test
{
    // The old flags are saved before the body changes them, so objects can nest, provided they end
    // in reverse order.
    ScopedAllocationCount::ScopedAllocationCount (Releases releases) noexcept
        : start (count), wasCounting (counting), wasCountingReleases (countingReleases)
    {
        counting = true;
        countingReleases = releases == Releases::counted;
    }

    ScopedAllocationCount::~ScopedAllocationCount() noexcept
    {
        counting = wasCounting;
        countingReleases = wasCountingReleases;
    }

    long ScopedAllocationCount::get() const noexcept
    {
        // A difference, as the count is never reset; what an inner object counts is therefore part
        // of the outer one's number too.
        return count - start;
    }

    bool ScopedAllocationCount::isAvailable() noexcept
    {
        return VARN_COUNT_ALLOCATIONS != 0;
    }

    bool ScopedAllocationCount::countsEveryModule() noexcept
    {
        return VARN_ALLOCATIONS_BY_HOOKS != 0;
    }
}
