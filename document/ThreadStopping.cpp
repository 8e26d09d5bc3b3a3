#include "document/ThreadStopping.h"

#include "document/Diagnostics.h"

namespace varn
{
    void stopThreadWithoutKilling (juce::Thread& thread, const juce::String& what, int patienceMs)
    {
        thread.signalThreadShouldExit();
        thread.notify();
        if (thread.waitForThreadToExit (patienceMs))
            return;
        Diagnostics::log (what + " is still finishing after " + juce::String (patienceMs) + " ms: waiting for it");
        thread.waitForThreadToExit (-1);
    }

    void stopPoolWithoutKilling (juce::ThreadPool& pool, const juce::String& what, int patienceMs)
    {
        if (pool.removeAllJobs (true, patienceMs))
            return;
        Diagnostics::log (what + " is still finishing after " + juce::String (patienceMs) + " ms: waiting for it");
        pool.removeAllJobs (true, -1);
    }
}
