#pragma once

#include "document/PeakCache.h"

#include <memory>

namespace varn
{
    /** Loads or builds the overviews of workspaces in the background, on two threads named
        "Varn overview". Each workspace is taken once; a job stops when nobody else holds
        its workspace any more. Owned by the application context. */
    class PeakBuilder
    {
    public:
        /** The cache may be null: overviews are then always built. */
        explicit PeakBuilder (const PeakCache* cache);

        /** Stops every job, waiting at most 5 seconds. */
        ~PeakBuilder();

        /** Makes sure the workspace's overview gets loaded or built; once per workspace. Any thread. */
        void schedule (const std::shared_ptr<const Workspace>& workspace);

        /** Waits until no job is queued or running; for tests and shut-down. */
        bool waitUntilIdle (int timeoutMs);

    private:
        class Job;

        const PeakCache* const cache;
        juce::ThreadPool pool { 2 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakBuilder)
    };
}
