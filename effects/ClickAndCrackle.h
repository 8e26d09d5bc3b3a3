#pragma once

#include "document/AudioPatch.h"
#include "document/Progress.h"
#include "processing/repair/WhittakerSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** Removes clicks and crackle from a stream. Each channel runs two detectors in series on
        blocks of 512 samples: Clicks patches short bursts that stand far above the recent
        peak level with the audio just before them, mirrored; Crackle predicts each sample
        from the five before it and redraws the samples whose prediction error stands far
        above its running mean from the audio either side. One amount (0..1) sets both
        thresholds.

        Live, process() runs on the audio thread: every buffer is sized in prepare() and it
        never allocates or waits. Offline, repair() runs a fresh engine over a range of an
        edit list on the caller's worker thread and returns what changed as patches. */
    class ClickAndCrackle
    {
    public:
        static constexpr int blockSize = 512;
        static constexpr int latency = 4651;   // streaming 512 + clicks 3848 + crackle 291

        /** The click detector of one channel. */
        class Clicks
        {
        public:
            void prepare (double rate);
            void reset() noexcept;
            /** Takes one block of 512, hands back the block 3848 samples older with clicks
                patched; true when something was patched. */
            bool process (float* block, float thresholdDb, bool enabled) noexcept;

        private:
            std::array<float, 5136> history {};
            std::array<bool, 5136> flags {};
            std::array<float, 13> peaks {}, scratch {};
            int halfWidth = 3;
        };

        /** The crackle detector of one channel. */
        class Crackle
        {
        public:
            Crackle();
            void prepare (double rate);
            void reset() noexcept;
            /** Takes one block of 512, hands back the block 291 samples older with crackle
                redrawn; true when something was redrawn. */
            bool process (float* block, float thresholdDb, bool enabled) noexcept;

        private:
            std::array<float, 818> history {};
            std::array<bool, 818> flags {};
            std::array<float, 5> weights {};
            float meanError = 0.0f;
            float step = 0.005f;
            int warmUp = 0;
            std::array<double, 256 + 30> smootherWeights {};
            WhittakerSmoother smoother;
        };

        //==============================================================================
        ClickAndCrackle() = default;

        /** Sizes the channels (allocates) and clears them. */
        void prepare (double sampleRate, int numChannels);

        /** Clears every buffer, flag, peak, weight, mean and counter. */
        void reset() noexcept;

        /** In place, 4651 samples late, on the first min(buffer, prepared) channels; any
            further buffer channel passes unchanged and undelayed. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

        std::atomic<float> amount { 0.5f };      // 0..1: how readily clicks and crackle are taken out
        std::atomic<bool> activity { false };    // set after a block with a repair; the reader exchanges it

        //==============================================================================
        /** Runs a fresh engine at this amount over range (with half a second of run-in) and
            returns the stretches where the selected channels changed (gaps of up to 64
            unchanged samples merge), in scratch audio with every channel of the input.
            An empty channels vector selects all. No value on failure (error set) or cancel
            (error empty); an empty list when nothing changed. */
        static std::optional<std::vector<AudioPatch>> repair (const EditList& input, juce::Range<juce::int64> range,
                                                              float amount, const std::vector<bool>& channels,
                                                              ScratchSpace& scratch, const ProgressCallback& progress,
                                                              juce::String& error);

        /** repair() at amounts 0.25, 0.5 and 0.75 in turn, stopping at the first that finds
            something, fails or is cancelled. */
        static std::optional<std::vector<AudioPatch>> repairSelected (const EditList& input, juce::Range<juce::int64> range,
                                                                      const std::vector<bool>& channels, ScratchSpace& scratch,
                                                                      const ProgressCallback& progress, juce::String& error);

    private:
        struct Channel
        {
            std::array<float, blockSize> input {}, output {};
            Clicks clicks;
            Crackle crackle;
        };

        // Channels are large and hold fixed arrays; they live on the heap, made in prepare.
        std::vector<std::unique_ptr<Channel>> channels;
        int fill = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickAndCrackle)
    };
}
