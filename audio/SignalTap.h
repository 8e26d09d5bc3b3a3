#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace varn
{
    /** The last 32768 samples of a stereo signal, written by the device thread block by block and
        read by the signal displays without any lock. The transport's chain source owns one. */
    class SignalTap
    {
    public:
        static constexpr int capacity = 32768;
        static constexpr juce::uint64 mask = capacity - 1;

        SignalTap() = default;

        /** Device thread, the one writer. A mono buffer goes to both rings. */
        void write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

        /** Copies the latest min(count, capacity) samples, oldest first, with zeros before the
            first sample ever written; returns the write index they end at. Any thread. */
        juce::uint64 readLatest (float* left, float* right, int count) const noexcept;

        /** The rate of what is written; set by the writer's owner before it writes. */
        std::atomic<double> sampleRate { 44100.0 };
        /** The number of samples written so far. */
        std::atomic<juce::uint64> writeIndex { 0 };
        /** `writeIndex` after the last block that held a sample other than 0. */
        std::atomic<juce::uint64> lastSoundIndex { 0 };

    private:
        /** Where the block being written ends: set before its samples are written, so a reader
            knows how far the writer may have overwritten while it copied. */
        std::atomic<juce::uint64> writingEnd { 0 };

        // Atomic samples (relaxed: plain moves on this platform), so a reader that overlaps the
        // writer reads an old or a new sample, never a torn one, and the copy is no data race.
        std::array<std::atomic<float>, capacity> left {}, right {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalTap)
    };
}
