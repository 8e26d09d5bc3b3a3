#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "platform/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace varn
{
    /** Removes reverberation with a small recurrent network that predicts, frame by frame, a
        gain for every bin of a short-time Fourier transform (periodic Hann window, hop of a
        quarter frame): compressed magnitudes, a linear projection with layer normalisation
        and ReLU, a stack of GRU layers, a linear output and a sigmoid mask above a floor.
        The output is one FFT length late.

        The weights are immutable and shared by every instance. process() runs on the audio
        thread and never allocates; prepare() allocates and must not run alongside it. An
        engine without weights passes audio through untouched and undelayed. */
    class NeuralDereverb
    {
    public:
        /** A network read from a "VNDR" weights file. */
        struct Weights
        {
            /** Stored column by column: element (r, c) at data[r + c × rows], so that one
                column is added to a vector in one pass. */
            struct Matrix
            {
                std::vector<float> data;
                int rows = 0, cols = 0;

                const float* column (int c) const noexcept { return data.data() + (size_t) c * (size_t) rows; }
            };

            /** One GRU layer; gate blocks in the order reset, update, new. */
            struct Layer
            {
                Matrix inputWeights, recurrentWeights;          // 3·hidden × hidden
                std::vector<float> inputOffset, recurrentOffset; // 3·hidden
            };

            int bins = 0;
            int hidden = 0;
            float maskFloor = 0.0f;
            Matrix input;    // hidden × bins
            Matrix output;   // bins × hidden
            std::vector<float> inputOffset, normGain, normOffset, outputOffset;
            std::vector<Layer> layers;
        };

        //==============================================================================
        /** Parses a weights file in memory; null when anything about it is wrong. */
        static std::shared_ptr<const Weights> readWeights (const void* data, size_t size);

        /** The embedded network ("dereverb_bin" of VarnModels), parsed once and shared; null
            when this build has none or it does not parse. Any thread. */
        static std::shared_ptr<const Weights> getBuiltInWeights();

        /** The FFT length for a rate: 512 at 32 kHz and below, 1024 at 44.1 and 48 kHz, 2048
            at 88.2 and 96 kHz, 4096 above. */
        static int getFftSize (double sampleRate) noexcept;

        /** Decodes one IEEE 754 binary16 value. */
        static float halfToFloat (uint16_t bits) noexcept;

        //==============================================================================
        explicit NeuralDereverb (std::shared_ptr<const Weights> weights);

        void prepare (double sampleRate, int numChannels);
        void reset() noexcept;

        /** In place, fftSize samples late, on the first min(buffer, prepared) channels. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

        int getFftSize() const noexcept     { return fftSize; }
        bool hasWeights() const noexcept    { return weights != nullptr; }

        float strength = 1.0f;   // 0..1: how much of the mask is applied

    private:
        struct Channel
        {
            std::vector<float> inputBuffer, outputBuffer, spectrum;
            std::vector<float> features, projected, inputGates, recurrentGates, logits;
            std::vector<std::vector<float>> states;
        };

        void processFrame() noexcept;

        /** accumulators[ch] += matrix × vectors[ch] for every channel, column by column. */
        void multiplyAdd (const Weights::Matrix& matrix, float* const* accumulators, const float* const* vectors,
                          bool skipZeros) noexcept;

        std::shared_ptr<const Weights> weights;
        std::unique_ptr<FFT> fft;
        std::vector<float> window, overlapNorm;
        std::vector<Channel> channels;
        std::vector<const float*> layerInputs;
        std::vector<float*> accumulators;
        int fftSize = 1024, hop = 256, spectrumBins = 513, position = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeuralDereverb)
    };
}
