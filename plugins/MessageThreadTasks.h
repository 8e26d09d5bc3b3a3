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
        no lock. A message-thread caller that must wait for the worker (an insert chain's slot
        change during a render) keeps the handoff going by calling `runPending` meanwhile. */
    class MessageThreadTasks
    {
    public:
        MessageThreadTasks() = default;

        /** Runs the task on the message thread and returns when it has run. */
        void call (std::function<void()> task);

        /** Message thread: runs the tasks posted so far; true when one ran. */
        bool runPending();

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

        std::mutex queueLock;
        std::deque<std::shared_ptr<Task>> queue;

        JUCE_DECLARE_NON_COPYABLE (MessageThreadTasks)
    };
}
