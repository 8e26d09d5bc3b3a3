/*
 * Checks a queue that runs jobs one after another on a thread of its own and hands each a function
 * that tells it when to stop. The tests use events and flags to know how far a job has come before
 * they remove jobs, and cover the three endings: finished, interrupted and stuck.
 */
#include "editor/JobQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn
{
    TEST (JobQueue, RunsJobsInOrderOnItsNamedThread)
    {
        JobQueue queue ("Process Preview");
        std::mutex mutex;
        std::vector<int> order;
        juce::String name;
        juce::WaitableEvent done;

        for (int i = 0; i < 3; ++i)
            queue.addJob ([&, i] (const JobQueue::ShouldExit&)
            {
                std::lock_guard lock (mutex);
                order.push_back (i);
                char buffer[32] = {};
                // Linux allows 15 characters and an ending zero for a thread name, and "Process
                // Preview" has exactly 15.
                pthread_getname_np (pthread_self(), buffer, sizeof (buffer));
                name = buffer;
                if (i == 2)
                    done.signal();
            });

        ASSERT_TRUE (done.wait (5000));
        // The third job signals done while it is still running. Waiting for its end, without
        // interrupting it, makes sure that no job touches the local variables any more.
        EXPECT_TRUE (queue.removeAllJobs (false, 1000));
        EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
        EXPECT_EQ (name, "Process Preview");
        EXPECT_EQ (queue.getNumJobs(), 0);
    }

    TEST (JobQueue, InterruptsTheRunningJobAndDropsTheQueued)
    {
        JobQueue queue ("Analyze on Open");
        std::atomic<bool> started { false }, secondRan { false };

        queue.addJob ([&] (const JobQueue::ShouldExit& shouldExit)
        {
            started = true;
            while (! shouldExit())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
        queue.addJob ([&] (const JobQueue::ShouldExit&) { secondRan = true; });

        while (! started)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // The running job counts too, so the blocked first job and the waiting second one make 2.
        EXPECT_EQ (queue.getNumJobs(), 2);
        EXPECT_TRUE (queue.removeAllJobs (true, 5000));
        EXPECT_EQ (queue.getNumJobs(), 0);
        EXPECT_FALSE (secondRan);
    }

    TEST (JobQueue, AStuckJobOutlivesItsQueueAndFinishesAlone)
    {
        // The job outlives the scope of the queue, so it holds shared pointers by value and not
        // references to locals.
        auto shared = std::make_shared<std::atomic<int>> (0);
        auto release = std::make_shared<juce::WaitableEvent>();
        auto finished = std::make_shared<juce::WaitableEvent>();
        auto started = std::make_shared<juce::WaitableEvent>();
        {
            JobQueue queue ("Process Preview");
            queue.addJob ([shared, release, finished, started] (const JobQueue::ShouldExit&)
            {
                started->signal();
                release->wait (5000);       // deaf to interruption
                ++*shared;
                finished->signal();
            });
            ASSERT_TRUE (started->wait (5000));
            EXPECT_FALSE (queue.removeAllJobs (true, 50));
        }
        // The queue is gone; its job still holds what it shares and ends on its own.
        release->signal();
        ASSERT_TRUE (finished->wait (5000));
        EXPECT_EQ (shared->load(), 1);
    }
}
