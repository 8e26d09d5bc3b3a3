#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace varn
{
    /** Lets another thread swap what the device thread reads in a block without a lock the
        device thread could wait for: the device thread marks where each block begins and ends,
        and the swapping thread publishes the new thing, then waits for the block in progress, if
        any, before it frees the old one. A block begun after the publishing sees the new one. */
    class BlockFence
    {
    public:
        /** Marks a block on the device thread for as long as it lives. */
        class Scope
        {
        public:
            explicit Scope (BlockFence& f) noexcept : fence (f) { fence.sequence.fetch_add (1); }
            ~Scope() { fence.sequence.fetch_add (1); }

        private:
            BlockFence& fence;
            JUCE_DECLARE_NON_COPYABLE (Scope)
        };

        /** After the new thing is published: returns once no block that may have read the old
            one still runs (at once when the device is between blocks or stopped). */
        void waitForBlockInProgress() const noexcept
        {
            const auto seen = sequence.load();
            if ((seen & 1) == 0)
                return;
            for (int spins = 0; sequence.load() == seen; ++spins)
            {
                if (spins < 64)
                    std::this_thread::yield();
                else
                    juce::Thread::sleep (1);
            }
        }

        /** Moves on at every block's start and end. */
        juce::uint32 getSequence() const noexcept { return sequence.load(); }

    private:
        std::atomic<juce::uint32> sequence { 0 };   // odd while a block runs
    };
}
