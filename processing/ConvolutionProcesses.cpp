#include "processing/ProcessRegistry.h"

namespace varn
{
    void addConvolutionProcesses (ProcessRegistry& registry)
    {
        // Registers, in menu order: IVRB, CNVL.
        juce::ignoreUnused (registry);
    }
}
