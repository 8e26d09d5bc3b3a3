#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace juce { class AudioPluginInstance; }

namespace varn
{
    /** Hands set-up work of hosted plug-ins to the message thread, where their formats want
        it (preparing, switching to non-realtime, reading and writing state), and waits for it.

        `call` runs the task on the message thread: at once when this is the message thread
        (or no message manager exists), otherwise posted there while the caller waits, holding
        no lock, for a bounded time and only as long as the caller does not cancel. A
        message-thread caller that must wait for a worker (an insert chain's slot change during
        a render, an editor closing while a job runs) keeps the handoff going by calling
        `runPending` meanwhile, or waits through `waitRunningPending`. */
    class MessageThreadTasks
    {
    public:
        MessageThreadTasks() = default;

        static constexpr int defaultTimeoutMs = 10000;

        /** Runs the task on the message thread and returns true when it has run. While waiting
            it asks `shouldStop` every few milliseconds; when that says so or the time runs out
            before the task began, the task never runs and the answer is false. */
        bool call (std::function<void()> task, const std::function<bool()>& shouldStop = {},
                   int timeoutMs = defaultTimeoutMs);

        /** Message thread: runs the tasks that every caller has posted so far; true when one ran. */
        static bool runPending();

        /** Message thread: waits until `finished` says so or the time runs out, running posted
            tasks meanwhile; returns the last answer of `finished`. */
        static bool waitRunningPending (const std::function<bool()>& finished, int timeoutMs);

        /** True when the message thread exists and is not the calling thread. */
        static bool mustHandOver();

        /** True when the plug-in may be set up only on the message thread (every hosted plug-in;
            the built-in effects may be set up anywhere). */
        static bool needsMessageThread (const juce::AudioPluginInstance& plugin);

    private:
        struct Task
        {
            std::function<void()> work;
            std::atomic<bool> taken { false };
            juce::WaitableEvent done;

            void runOnce();
        };

        // One queue for every caller, so that any waiter on the message thread can run them.
        static std::mutex& queueLock();
        static std::deque<std::shared_ptr<Task>>& queue();

        JUCE_DECLARE_NON_COPYABLE (MessageThreadTasks)
    };
}
