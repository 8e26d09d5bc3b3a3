#include "AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace varn::test
{
    namespace
    {
        // Seen from outside, so that the compiler can't leave out an allocation and its release.
        std::vector<int>* volatile vectorSeen = nullptr;
        void* volatile blockSeen = nullptr;
    }

    TEST (ScopedAllocationCount, CountsReleasesAsMuchAsAllocations)
    {
        if (! ScopedAllocationCount::isAvailable())
            GTEST_SKIP() << "allocations cannot be counted in this build";

        // Made outside the count, let go of inside it: a release on a real-time thread fails
        // the no-allocation tests as an allocation does.
        vectorSeen = new std::vector<int> (100);
        blockSeen = std::malloc (64);
        long counted = 0;
        {
            const ScopedAllocationCount count;
            delete vectorSeen;      // its storage and itself
            std::free (blockSeen);
            std::free (nullptr);    // nothing to release
            counted = count.get();
        }
        EXPECT_EQ (counted, 3);
    }
}
