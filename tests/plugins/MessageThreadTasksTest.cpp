#include "plugins/MessageThreadTasks.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace varn
{
    namespace
    {
        double millisecondsSince (std::chrono::steady_clock::time_point start)
        {
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        }

        // Lets the message thread (this test's thread) deliver what was posted to it.
        void deliverPostedCalls()
        {
            const auto end = juce::Time::getMillisecondCounter() + 50;
            test::runMessagesUntil ([end] { return juce::Time::getMillisecondCounter() > end; }, 1000);
        }
    }

    TEST (MessageThreadTasks, AWaitForABusyMessageThreadEndsOnCancelOrTimeAndTheTaskNeverRuns)
    {
        // The message thread (this one) is busy elsewhere: the worker gives up, by its cancel
        // or its bound, and what it handed over is dropped, since its captures are gone.
        struct Case { const char* name; int stopAfterMs, timeoutMs; };
        for (const auto& c : { Case { "cancelled", 50, 60000 }, Case { "timed out", -1, 80 } })
        {
            std::atomic<bool> ran { false }, answer { true };
            std::atomic<double> waited { 0.0 };
            std::thread worker ([&]
            {
                MessageThreadTasks tasks;
                const auto start = std::chrono::steady_clock::now();
                const auto shouldStop = [&] { return c.stopAfterMs >= 0 && millisecondsSince (start) > c.stopAfterMs; };
                answer = tasks.call ([&] { ran = true; }, shouldStop, c.timeoutMs);
                waited = millisecondsSince (start);
            });
            worker.join();
            deliverPostedCalls();
            EXPECT_FALSE (answer.load()) << c.name;
            EXPECT_FALSE (ran.load()) << c.name;
            EXPECT_LT (waited.load(), 1000.0) << c.name;
        }
    }

    TEST (MessageThreadTasks, AMessageThreadWaitingForTheWorkerRunsWhatItHandsOver)
    {
        // An editor closing while a render sets up its plug-ins: neither waits for the other.
        std::atomic<bool> ran { false }, answer { false }, finished { false };
        std::thread worker ([&]
        {
            MessageThreadTasks tasks;
            answer = tasks.call ([&] { ran = true; });
            finished = true;
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE (MessageThreadTasks::waitRunningPending ([&] { return finished.load(); }, 5000));
        EXPECT_LT (millisecondsSince (start), 1000.0);
        worker.join();
        EXPECT_TRUE (answer.load());
        EXPECT_TRUE (ran.load());
        deliverPostedCalls();    // the posted call finds it already run
    }
}
