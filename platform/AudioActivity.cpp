#include "platform/AudioActivity.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace varn::AudioActivity
{
    namespace
    {
        std::atomic<int> holds { 0 };
        std::atomic<juce::uint64> wakes { 0 };

        std::mutex& sleepersLock()
        {
            static std::mutex lock;
            return lock;
        }

        std::vector<juce::Thread*>& sleepers()
        {
            static std::vector<juce::Thread*> threads;
            return threads;
        }
    }

    Hold::Hold()
    {
        holds.fetch_add (1);
        wake();
    }

    Hold::~Hold()
    {
        holds.fetch_sub (1);
    }

    void wake()
    {
        // Counted before the notify: a device that read the old count rests, and the notify
        // then ends its rest; one that reads the new count does not rest.
        wakes.fetch_add (1);
        const std::lock_guard<std::mutex> lock (sleepersLock());
        for (auto* thread : sleepers())
            thread->notify();
    }

    bool isHeld() noexcept                 { return holds.load() > 0; }
    juce::uint64 getWakeCount() noexcept   { return wakes.load(); }

    void addSleeper (juce::Thread& thread)
    {
        const std::lock_guard<std::mutex> lock (sleepersLock());
        sleepers().push_back (&thread);
    }

    void removeSleeper (juce::Thread& thread)
    {
        const std::lock_guard<std::mutex> lock (sleepersLock());
        auto& all = sleepers();
        all.erase (std::remove (all.begin(), all.end(), &thread), all.end());
    }
}
