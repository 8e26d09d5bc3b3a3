/*
 * Runs work on the message thread for callers on other threads, with a shared queue as a second
 * way in. call both queues a task and posts it; the posted call or runPending then runs it, so a
 * message thread that is itself waiting cannot block the worker for good. The flag in the task
 * decides who gets it, and the event in it wakes the caller. The mutex guards just the queue and
 * is not held while work runs.
 */
#include "plugins/MessageThreadTasks.h"

#include "plugins/BuiltInEffects.h"

namespace varn
{
    void MessageThreadTasks::Task::runOnce()
    {
        // The exchange lets exactly one taker through: the posted call, runPending, or a caller
        // giving up.
        if (taken.exchange (true))
            return;
        work();
        done.signal();
    }

    bool MessageThreadTasks::mustHandOver()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && ! mm->isThisTheMessageThread();
    }

    bool MessageThreadTasks::needsMessageThread (const juce::AudioPluginInstance& plugin)
    {
        return ! BuiltInEffects::isBuiltIn (plugin);
    }

    std::mutex& MessageThreadTasks::queueLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::deque<std::shared_ptr<MessageThreadTasks::Task>>& MessageThreadTasks::queue()
    {
        static std::deque<std::shared_ptr<Task>> tasks;
        return tasks;
    }

    bool MessageThreadTasks::call (std::function<void()> work, const std::function<bool()>& shouldStop, int timeoutMs)
    {
        if (! mustHandOver())
        {
            work();
            return true;
        }
        auto task = std::make_shared<Task>();
        task->work = std::move (work);
        {
            const std::lock_guard<std::mutex> guard (queueLock());
            queue().push_back (task);
        }
        // The posted call keeps the task alive on its own; whichever of it and runPending comes
        // first runs it.
        juce::MessageManager::callAsync ([task] { task->runOnce(); });

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
        bool ran = true;
        // Short waits let shouldStop and the deadline be checked about every 5 ms.
        while (! task->done.wait (5))
        {
            if ((shouldStop == nullptr || ! shouldStop()) && juce::Time::getMillisecondCounterHiRes() < deadline)
                continue;
            // Claimed here, it never runs; once begun, it runs to its end.
            ran = task->taken.exchange (true);
            if (ran)
                task->done.wait();
            break;
        }

        // Removed on every outcome, so the queue keeps no task whose caller has returned.
        const std::lock_guard<std::mutex> guard (queueLock());
        auto& tasks = queue();
        tasks.erase (std::remove (tasks.begin(), tasks.end(), task), tasks.end());
        return ran;
    }

    bool MessageThreadTasks::runPending()
    {
        std::deque<std::shared_ptr<Task>> waiting;
        {
            // Copied under the lock and run after it, so workers can queue and remove tasks
            // meanwhile.
            const std::lock_guard<std::mutex> guard (queueLock());
            waiting = queue();
        }
        bool ran = false;
        for (auto& task : waiting)
        {
            ran = ran || ! task->taken.load();
            task->runOnce();
        }
        return ran;
    }

    bool MessageThreadTasks::waitRunningPending (const std::function<bool()>& finished, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
        const bool messageThread = ! mustHandOver();
        for (;;)
        {
            if (messageThread)
                runPending();
            // Asked before the deadline is checked, so a timeout of 0 still gets one answer.
            if (finished())
                return true;
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return false;
            juce::Thread::sleep (2);
        }
    }
}
