#include "AllocationCounter.h"

#include <cstddef>

#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__) && defined (__GLIBC__)
 #define VARN_COUNT_ALLOCATIONS 1
#else
 #define VARN_COUNT_ALLOCATIONS 0
#endif

namespace
{
    thread_local bool counting = false;
    thread_local long count = 0;
}

#if VARN_COUNT_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t n)                  { count += counting ? 1 : 0; return __libc_malloc (n); }
    void* calloc (size_t n, size_t size)     { count += counting ? 1 : 0; return __libc_calloc (n, size); }
    void* realloc (void* p, size_t n)        { count += counting ? 1 : 0; return __libc_realloc (p, n); }
    void* aligned_alloc (size_t a, size_t n) { count += counting ? 1 : 0; return __libc_memalign (a, n); }
    void* memalign (size_t a, size_t n)      { count += counting ? 1 : 0; return __libc_memalign (a, n); }
    int posix_memalign (void** p, size_t a, size_t n)
    {
        count += counting ? 1 : 0;
        *p = __libc_memalign (a, n);
        return *p != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

namespace varn::test
{
    ScopedAllocationCount::ScopedAllocationCount() noexcept
        : start (count), wasCounting (counting)
    {
        counting = true;
    }

    ScopedAllocationCount::~ScopedAllocationCount() noexcept
    {
        counting = wasCounting;
    }

    long ScopedAllocationCount::get() const noexcept
    {
        return count - start;
    }

    bool ScopedAllocationCount::isAvailable() noexcept
    {
        return VARN_COUNT_ALLOCATIONS != 0;
    }
}
