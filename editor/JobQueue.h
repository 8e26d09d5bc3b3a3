#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace varn
{
    /** A one-thread queue of background jobs under a thread name of its own ("Process
        Preview", "Analyze on Open"), run one at a time in the order added.

        The queue's state lives in a block that its thread shares. When a job does not answer
        an interruption within the time removeAllJobs or the destructor allow, the queue lets
        go of the thread: it finishes that job alone, then ends, and is never killed. A job
        therefore must not touch its owner directly; it captures what it needs by value or by
        shared pointer and comes back to the message thread through a weak reference.

        Any thread may add jobs; removeAllJobs and the destructor are for the owner.
    */
    class JobQueue
    {
    public:
        /** The job's test for whether to stop early: true once it was interrupted. */
        using ShouldExit = std::function<bool()>;
        using Job = std::function<void (const ShouldExit& shouldExit)>;

        explicit JobQueue (const juce::String& threadName);
        /** Drops the queued jobs and interrupts the running one without waiting for it: the
            owner waits first with removeAllJobs, as long as it can afford. */
        ~JobQueue();

        void addJob (Job job);

        /** Drops the queued jobs and, when asked, interrupts the running one; waits up to
            timeoutMs for it to end. True when no job runs any more. */
        bool removeAllJobs (bool interruptRunningJob, int timeoutMs);

        /** Jobs queued or running. */
        int getNumJobs() const;
        juce::String getThreadName() const      { return name; }

    private:
        struct State;
        static void run (std::shared_ptr<State> state, juce::String threadName);

        const juce::String name;
        std::shared_ptr<State> state;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobQueue)
    };
}
