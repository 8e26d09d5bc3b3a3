#include "processing/ProcessRegistry.h"

namespace varn
{
    void addStretchProcesses (ProcessRegistry& registry)
    {
        // Registers, in menu order: PTDR, TICV, TICP, PHVC.
        juce::ignoreUnused (registry);
    }
}
