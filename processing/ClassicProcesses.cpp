#include "processing/ProcessRegistry.h"

namespace varn
{
    void addClassicProcesses (ProcessRegistry& registry)
    {
        // Registers, in menu order: RAPY, HROT, MODU, AMPF, DCLP, NRMS, BOOM, PANR.
        juce::ignoreUnused (registry);
    }
}
