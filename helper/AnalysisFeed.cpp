/*
 * Runs a sink on its own thread, fed through a bounded queue whose two sides wait on one condition
 * variable. The producer pushes blocks and then calls finish, which lets the worker drain the
 * queue; destruction without finish drops the waiting blocks.
 */
#include "helper/AnalysisFeed.h"

namespace varn
{
    // A limit of 0 becomes 1, as push would otherwise never find room.
    AnalysisFeed::AnalysisFeed (Sink sinkToUse, size_t mostQueued)
        : sink (std::move (sinkToUse)), limit (std::max<size_t> (1, mostQueued)), thread ([this] { run(); })
    {
    }

    AnalysisFeed::~AnalysisFeed()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            ending = abandoned = true;
            queue.clear();
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void AnalysisFeed::push (Block block)
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return queue.size() < limit || abandoned; });
        if (abandoned)
            return;
        queue.push_back (std::move (block));
        l.unlock();
        changed.notify_all();
    }

    void AnalysisFeed::finish()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            ending = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void AnalysisFeed::run()
    {
        for (;;)
        {
            Block block;
            {
                std::unique_lock<std::mutex> l (lock);
                changed.wait (l, [this] { return ! queue.empty() || ending; });
                // While only ending is set, the loop goes on until the queue is empty.
                if (queue.empty() || abandoned)
                    return;
                block = std::move (queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            // Called without the lock, so push can queue more during a slow block.
            sink (block->data(), (int) block->size());
        }
    }
}
