/*
 * Checks that stopping a thread pool or a thread waits past the given patience until the work has
 * ended by itself. Both tests make work that outlasts the patience and sets a flag as its last
 * act, so a flag still unset after the stop call means the wait was cut short. The pool test also
 * counts the live threads through /proc, which ties it to Linux.
 */
#include "document/ThreadStopping.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varn
{
    namespace
    {
        /** Threads of this process under a name, as the system lists them. */
        int threadsNamed (const juce::String& name)
        {
            int count = 0;
            // The kernel keeps one directory per thread here, and its comm file holds the thread's
            // name followed by a newline, hence the trim.
            for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
                if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                    ++count;
            return count;
        }

        // Polls about once a millisecond and gives up after ms. The condition is tested before the
        // clock, so it runs at least once.
        bool waitFor (const std::function<bool()>& condition, int ms = 5000)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                juce::Thread::sleep (1);
            }
            return true;
        }
    }

    TEST (ThreadStopping, APoolEndsItsThreadsAndWaitsOutAJobThatIgnoresTheInterruption)
    {
        // Other pools in the process may have threads of this name, so the counts below are
        // relative to this one.
        const auto before = threadsNamed ("Pool");
        std::atomic<bool> finished { false };
        {
            juce::ThreadPool pool (3);
            ASSERT_TRUE (waitFor ([&] { return threadsNamed ("Pool") == before + 3; }));
            std::atomic<bool> started { false };
            pool.addJob ([&]
            {
                started = true;
                juce::Thread::sleep (400);      // deaf to the interruption
                finished = true;
            });
            // A job still queued could be removed without running, and finished would then stay
            // false.
            ASSERT_TRUE (waitFor ([&] { return started.load(); }));

            // 50 ms of patience against a job of 400 ms: finished can be true here only if the
            // call waited on.
            stopPoolWithoutKilling (pool, "A test pool", 50);
            EXPECT_TRUE (finished);
            // Ended here, not left for the pool's destructor, which kills what is slow to wake.
            EXPECT_EQ (threadsNamed ("Pool"), before);
        }
        EXPECT_TRUE (finished);
    }

    TEST (ThreadStopping, AThreadSlowerThanThePatienceIsWaitedFor)
    {
        struct Slow final : juce::Thread
        {
            Slow() : juce::Thread ("Slow stopper") {}
            void run() override
            {
                // wait (-1) sleeps until notified, and the loop sends any other wake-up back to
                // sleep. The 300 ms that follow outlast the patience of 20 ms.
                while (! threadShouldExit())
                    wait (-1);
                juce::Thread::sleep (300);
                done = true;
            }
            std::atomic<bool> done { false };
        } slow;
        slow.startThread();
        ASSERT_TRUE (waitFor ([&] { return slow.isThreadRunning(); }));
        stopThreadWithoutKilling (slow, "A test thread", 20);
        EXPECT_TRUE (slow.done);
        EXPECT_FALSE (slow.isThreadRunning());
    }
}
