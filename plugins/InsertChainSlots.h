#pragma once

#include "plugins/InsertChain.h"
#include "plugins/MessageThreadTasks.h"
#include "plugins/MultichannelPlugin.h"

// The chain's private parts, shared by its source files.
namespace varn
{
    struct InsertChain::Insert
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<MultichannelPlugin> runner;
        std::atomic<bool> bypassed { false };
        juce::var setup;
        bool leftOut = false;
        bool fromPlan = false;
        Notes notes;

        /** Moves everything this slot holds into another. */
        void moveTo (Insert& other)
        {
            other.plugin = std::move (plugin);
            other.runner = std::move (runner);
            other.bypassed.store (bypassed.load());
            other.setup = std::move (setup);
            other.leftOut = leftOut;
            other.fromPlan = fromPlan;
            other.notes = std::move (notes);
        }
    };

    /** Holds `lock` for a change of the slots. It waits for any render to finish first; on the
        message thread it keeps the render's handoff going meanwhile, so that neither waits
        for the other. */
    class InsertChain::ChangeLock
    {
    public:
        explicit ChangeLock (InsertChain& c) : chain (c)
        {
            const bool messageThread = ! MessageThreadTasks::mustHandOver();
            for (;;)
            {
                if (messageThread)
                    chain.tasks->runPending();
                if (chain.renders.load() == 0 && chain.lock.tryEnter())
                    return;
                juce::Thread::sleep (1);
            }
        }

        ~ChangeLock() { chain.lock.exit(); }

    private:
        InsertChain& chain;
        JUCE_DECLARE_NON_COPYABLE (ChangeLock)
    };
}
