/*
 * Fills the peaks of workspaces on a thread pool. For each workspace taken, schedule queues one
 * job, which tries the cache first, builds the peaks when that fails and then saves a complete
 * result. A queued job holds only a weak pointer, so waiting in the queue doesn't keep a workspace
 * alive.
 */
#include "document/PeakBuilder.h"
#include "document/ThreadStopping.h"

namespace varn
{
    class PeakBuilder::Job final : public juce::ThreadPoolJob
    {
    public:
        Job (std::weak_ptr<const Workspace> target, const PeakCache* cacheToUse)
            : juce::ThreadPoolJob ("Varn overview"), workspace (std::move (target)), cache (cacheToUse)
        {
        }

        JobStatus runJob() override
        {
            // Jobs run on the pool's threads; give them the name the system knows them by.
            juce::Thread::getCurrentThread()->setCurrentThreadName ("Varn overview");

            auto held = workspace.lock();

            if (held == nullptr)
                return jobHasFinished;

            // The job's own pointer counts as one, so a count of 2 or more means somebody else
            // still holds the workspace; at 1 the work stops.
            const auto keepGoing = [this, &held] { return held.use_count() >= 2 && ! shouldExit(); };

            if (cache != nullptr && cache->load (*held, keepGoing))
                return jobHasFinished;

            const bool complete = held->buildPeaks (keepGoing);

            if (complete && cache != nullptr)
                cache->save (*held, keepGoing);

            return jobHasFinished;
        }

    private:
        const std::weak_ptr<const Workspace> workspace;
        const PeakCache* const cache;
    };

    PeakBuilder::PeakBuilder (const PeakCache* cacheToUse) : cache (cacheToUse) {}

    PeakBuilder::~PeakBuilder()
    {
        // Running jobs still use the cache, which this class doesn't own, so the cache has to
        // outlive this call.
        stopPoolWithoutKilling (pool, "Overview building");
    }

    void PeakBuilder::schedule (const std::shared_ptr<const Workspace>& workspace)
    {
        if (workspace == nullptr || workspace->markOverviewRequested())
            return;

        // The true lets the pool delete the job once it has finished.
        pool.addJob (new Job (workspace, cache), true);
    }

    bool PeakBuilder::waitUntilIdle (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (pool.getNumJobs() > 0)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }
}
