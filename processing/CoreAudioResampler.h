#pragma once

#include "processing/Resampler.h"

#include <vector>

struct soxr;

namespace varn
{
    /** The system's converter: on this platform libsoxr with its very-high-quality recipe
        (linear phase, 28-bit precision), streaming split float channels. Creation can fail
        for rates the library refuses; hasConverter() then says false and the factory falls
        back to the portable converter. */
    class CoreAudioResampler final : public Resampler
    {
    public:
        CoreAudioResampler (int channels, double fromRate, double toRate, InputCallback input);
        ~CoreAudioResampler() override;

        int process (float* const* destination, int numFrames) override;
        juce::String getError() const override { return error; }

        /** False when the library could not make a converter for these channels and rates. */
        bool hasConverter() const noexcept { return handle != nullptr; }

    private:
        bool pullInput();
        int fail (const juce::String& message);

        int numChannels = 0;
        InputCallback input;
        soxr* handle = nullptr;

        juce::HeapBlock<float> inputStorage;
        std::vector<float*> inputChannels;
        int pendingStart = 0, pendingCount = 0; // input pulled but not yet taken by the converter
        bool ended = false;

        std::vector<const void*> inputPointers;
        std::vector<void*> outputPointers;
        juce::String error;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoreAudioResampler)
    };
}
