#include "document/ThreadStopping.h"

#include "document/Diagnostics.h"

#include <condition_variable>
#include <mutex>
#include <vector>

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

    namespace
    {
        /** The pool's threads, each found by a job it runs: the jobs wait for one another, so
            no thread takes two and every thread takes one. */
        std::vector<juce::Thread*> findPoolThreads (juce::ThreadPool& pool)
        {
            struct Roll
            {
                std::mutex mutex;
                std::condition_variable changed;
                std::vector<juce::Thread*> threads;
                int finished = 0;
            };
            auto roll = std::make_shared<Roll>();
            const auto count = (size_t) pool.getNumThreads();

            for (size_t i = 0; i < count; ++i)
                pool.addJob ([roll, count]
                {
                    std::unique_lock lock (roll->mutex);
                    roll->threads.push_back (juce::Thread::getCurrentThread());
                    roll->changed.notify_all();
                    roll->changed.wait (lock, [&] { return roll->threads.size() == count; });
                    ++roll->finished;
                    roll->changed.notify_all();
                });

            std::unique_lock lock (roll->mutex);
            roll->changed.wait (lock, [&] { return (size_t) roll->finished == count; });
            return roll->threads;
        }
    }

    void stopPoolWithoutKilling (juce::ThreadPool& pool, const juce::String& what, int patienceMs)
    {
        if (! pool.removeAllJobs (true, patienceMs))
        {
            Diagnostics::log (what + " is still finishing after " + juce::String (patienceMs) + " ms: waiting for it");
            pool.removeAllJobs (true, -1);
        }

        // The pool's destructor gives each idle thread half a second to wake and end, then kills
        // it; a loaded machine can take longer to run a thread. So they are ended here, waited for.
        for (auto* thread : findPoolThreads (pool))
            if (thread != nullptr)
                stopThreadWithoutKilling (*thread, what, patienceMs);
    }
}
