#include "plugins/MessageThreadTasks.h"

#include "plugins/BuiltInEffects.h"

namespace varn
{
    void MessageThreadTasks::Task::runOnce()
    {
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

    void MessageThreadTasks::call (std::function<void()> work)
    {
        if (! mustHandOver())
        {
            work();
            return;
        }
        auto task = std::make_shared<Task>();
        task->work = std::move (work);
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            queue.push_back (task);
        }
        // The posted call keeps the task alive on its own; whichever of it and runPending comes
        // first runs it.
        juce::MessageManager::callAsync ([task] { task->runOnce(); });
        task->done.wait();

        const std::lock_guard<std::mutex> guard (queueLock);
        queue.erase (std::remove (queue.begin(), queue.end(), task), queue.end());
    }

    bool MessageThreadTasks::runPending()
    {
        std::deque<std::shared_ptr<Task>> waiting;
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            waiting = queue;
        }
        bool ran = false;
        for (auto& task : waiting)
        {
            ran = ran || ! task->taken.load();
            task->runOnce();
        }
        return ran;
    }
}
