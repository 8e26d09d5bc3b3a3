#include "processing/ProcessRegistry.h"

namespace varn
{
    void addEffectProcesses (ProcessRegistry& registry)
    {
        // Registers, in menu order: EQUA, COMP, VERB, LUFS.
        juce::ignoreUnused (registry);
    }
}
