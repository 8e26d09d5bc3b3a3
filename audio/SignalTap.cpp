#include "audio/SignalTap.h"

namespace varn
{
    void SignalTap::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        if (numSamples < 1 || buffer.getNumChannels() < 1)
            return;

        const float* l = buffer.getReadPointer (0, startSample);
        const float* r = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1), startSample);
        const auto i = writeIndex.load (std::memory_order_relaxed);
        const auto end = i + (juce::uint64) numSamples;
        writingEnd.store (end, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);   // the announcement before the samples
        bool sound = false;

        for (int k = 0; k < numSamples; ++k)
        {
            const auto index = (i + (juce::uint64) k) & mask;
            left[index].store (l[k], std::memory_order_relaxed);
            right[index].store (r[k], std::memory_order_relaxed);
            sound = sound || l[k] != 0.0f || r[k] != 0.0f;
        }

        if (sound)
            lastSoundIndex.store (end, std::memory_order_release);
        writeIndex.store (end, std::memory_order_release);
    }

    juce::uint64 SignalTap::readLatest (float* l, float* r, int count) const noexcept
    {
        const auto e = writeIndex.load (std::memory_order_acquire);
        if (count < 1)
            return e;

        const auto k = (juce::uint64) juce::jmin (count, capacity);
        for (juce::uint64 j = 0; j < k; ++j)
        {
            if (e + j < k) // sample number e - k + j would be negative
            {
                l[j] = r[j] = 0.0f;
                continue;
            }
            const auto index = (e - k + j) & mask;
            l[j] = left[index].load (std::memory_order_relaxed);
            r[j] = right[index].load (std::memory_order_relaxed);
        }

        // The writer may have lapped the ring during the copy, and may be in the middle of a
        // block: samples older than a ring's length before the end of that block may hold the
        // next pass, so they read as zeros.
        std::atomic_thread_fence (std::memory_order_acquire);   // the copy before the check
        const auto after = writingEnd.load (std::memory_order_relaxed);
        if (after > (juce::uint64) capacity)
        {
            const auto oldestValid = after - (juce::uint64) capacity;
            for (juce::uint64 j = 0; j < k && e + j < oldestValid + k; ++j)
                l[j] = r[j] = 0.0f;
        }
        return e;
    }
}
