#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varn
{
    /** Hands a stream of sample blocks to one analyser on a thread of its own, in order, so
        that the analysers of one file run side by side and the quick ones finish first.

        The producer shares each block among several feeds without copying it; at most
        `mostQueued` blocks wait, so a slow analyser holds the reader back instead of filling
        memory. The analyser is touched only on the feed's thread until finish() returns. */
    class AnalysisFeed
    {
    public:
        using Block = std::shared_ptr<const std::vector<double>>;
        using Sink = std::function<void (const double* samples, int numSamples)>;

        explicit AnalysisFeed (Sink sinkToUse, size_t mostQueued = 8);
        /** Stops after the block in hand; what still waits is dropped. */
        ~AnalysisFeed();

        /** Queues a block; waits while the queue is full. */
        void push (Block block);

        /** Waits until every pushed block went through the sink and ends the thread. */
        void finish();

    private:
        void run();

        Sink sink;
        const size_t limit;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Block> queue;
        bool ending = false, abandoned = false;
        std::thread thread;

        JUCE_DECLARE_NON_COPYABLE (AnalysisFeed)
    };
}
