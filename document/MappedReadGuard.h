#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace varn
{
    /** Runs `function (context)` so that touching a page of a memory-mapped file that another
        program has truncated away (SIGBUS on Linux) returns false instead of ending the
        process. The function must not allocate, lock or own anything that needs unwinding:
        on a fault it is abandoned where it stood. */
    bool runGuardingMappedReads (void (*function) (void*), void* context) noexcept;

    template <typename Function>
    bool guardMappedReads (Function&& function) noexcept
    {
        return runGuardingMappedReads ([] (void* c) { (*static_cast<std::remove_reference_t<Function>*> (c))(); },
                                       (void*) &function);
    }

    /** Reads frames start .. start + numFrames of a memory-mapped store into one pointer per
        channel through `readFrames (dest, start, numFrames)`, giving zeros for whatever the
        file no longer holds. `readableEnd` is the end of what is known to be still there
        (lowered when a fault shows the file was cut); `faulted` is set by the first fault. */
    template <typename ReadFrames>
    void readMappedFrames (float* const* dest, int numChannels, juce::int64 start, int numFrames,
                           std::atomic<juce::int64>& readableEnd, std::atomic<bool>& faulted,
                           ReadFrames&& readFrames)
    {
        auto clearFrom = [&] (int from)
        {
            for (int c = 0; c < numChannels; ++c)
                std::fill (dest[c] + from, dest[c] + numFrames, 0.0f);
        };

        auto tryRead = [&] (float* const* into, juce::int64 s, int n)
        {
            return guardMappedReads ([&] { readFrames (into, s, n); });
        };

        auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames,
                                             readableEnd.load (std::memory_order_relaxed) - start);

        if (available > 0 && ! tryRead (dest, start, available))
        {
            faulted.store (true);

            // The file was cut inside this span: find its first missing frame by probing.
            juce::HeapBlock<float> frame ((size_t) numChannels);
            juce::HeapBlock<float*> framePointers ((size_t) numChannels);

            for (int c = 0; c < numChannels; ++c)
                framePointers[c] = frame.get() + c;

            int good = 0, bad = available;

            while (good < bad)
            {
                const int mid = good + (bad - good) / 2;

                if (tryRead (framePointers.get(), start + mid, 1))
                    good = mid + 1;
                else
                    bad = mid;
            }

            available = good;

            if (available > 0 && ! tryRead (dest, start, available))
                available = 0;

            auto known = readableEnd.load();

            while (start + available < known && ! readableEnd.compare_exchange_weak (known, start + available))
            {
            }
        }

        if (available < numFrames)
            clearFrom (available);
    }
}
