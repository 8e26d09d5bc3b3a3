/*
 * Takes the physical core count and lowers it to the affinity mask, read afresh on each call.
 */
#include "platform/UsableCores.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <sched.h>
#endif

#include <algorithm>

namespace varn
{
    int usableCores()
    {
        auto cores = juce::SystemStats::getNumPhysicalCpus();
       #if JUCE_LINUX
        cpu_set_t allowed;
        CPU_ZERO (&allowed);
        // Eight cores with three processors allowed give 3; if the call fails, 8 stands.
        if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
            cores = std::min (cores, CPU_COUNT (&allowed));
       #endif
        return std::max (1, cores);
    }
}
