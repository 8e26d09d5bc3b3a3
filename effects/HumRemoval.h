#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "platform/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace varn
{
    /** Takes mains hum and its harmonics out of a stream, and optionally rumble below a
        cut-off. Hum is subtracted rather than notched: each harmonic's sine is fitted to the
        recent audio by weighted least squares over a window of 512-sample blocks, and the fit,
        scaled to the chosen depth, is subtracted. The fundamental's phase from block to block
        follows a hum that drifts up to 1 % off the set frequency. Rumble goes through a
        4th-order Butterworth high-pass.

        Streams in blocks of 512 samples, so the output is 512 samples late. process() runs on
        the audio thread (or an offline worker) and never allocates or waits; the settings are
        plain members read at each block boundary, so they must be written on the thread that
        calls process(), between calls. The meters are atomics, and getSpectra() may be called
        from the message thread while process() runs. */
    class HumRemoval
    {
    public:
        static constexpr double minFrequency = 20.0, maxFrequency = 200.0;
        static constexpr int maxHarmonics = 20;
        static constexpr double maxDepthDb = 60.0;
        static constexpr double minRumbleFrequency = 20.0, maxRumbleFrequency = 500.0;
        static constexpr double minQ = 2.0, maxQ = 50.0;
        static constexpr int blockSize = 512;     // also the latency
        static constexpr int ringSize = 8192;     // samples behind each display spectrum

        HumRemoval();

        //==============================================================================
        /** Sizes every buffer for the rate and channel count (allocates), then resets. */
        void prepare (double sampleRate, int numChannels);

        /** Clears the streaming state, the fit and the meters; keeps the settings. */
        void reset();

        /** In place, 512 samples late, on the first min(buffer, prepared) channels; any
            further buffer channel is left alone. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

        //==============================================================================
        // Settings: clamped to the limits above when a block starts.
        double frequency = 60.0;        // Hz, the hum's fundamental
        int harmonics = 3;              // harmonics removed, the fundamental counting as the first
        double q = 20.0;                // fitting window in 512-sample blocks at 44.1 kHz
        double depthDb = 20.0;          // how far the hum is taken down
        double tilt = 0.0;              // 0..1: less depth towards the last harmonic
        bool rumble = false;            // the high-pass is in the signal
        double rumbleFrequency = 20.0;  // Hz, the high-pass cut-off

        //==============================================================================
        // Meters, written by process() and read from any thread.
        std::atomic<float> humLevelDb { -100.0f };
        std::array<std::atomic<float>, maxHarmonics> harmonicLevelsDb;
        std::array<std::atomic<float>, maxHarmonics> harmonicReductionsDb;

        /** The spectra (4097 values in dB, Hann-windowed) of the last 8192 samples of the
            mean of the channels in and out. False, the vectors untouched, when no block has
            been processed since the last call that gave spectra. Message thread. */
        bool getSpectra (std::vector<float>& input, std::vector<float>& output, double& binHz) const;

        /** The frequency correction found by tracking, in Hz (within 1 % of the frequency). */
        double getDrift() const noexcept        { return drift; }

        double getSampleRate() const noexcept   { return sampleRate; }
        int getNumChannels() const noexcept     { return (int) channels.size(); }

    private:
        struct Channel
        {
            std::vector<float> input, output;           // blockSize each
            std::vector<double> sineSums, cosineSums;   // per harmonic, a ring of historyLength
            std::array<double, maxHarmonics> subtractedSine {}, subtractedCosine {};
            struct Section { float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0; };
            std::array<Section, 2> highPass;
        };

        struct Active
        {
            double frequency, q, depthDb, tilt, rumbleFrequency;
            int harmonics;
            bool rumble;
        };

        void processBlock() noexcept;
        void updateRumbleFilter (double cutoff) noexcept;
        void clearFit() noexcept;
        void publishRings() noexcept;

        double sampleRate = 48000.0;
        std::vector<Channel> channels;
        int fill = 0;
        int historyLength = 1;
        int ringIndex = 0;

        std::vector<double> sineReferences, cosineReferences;        // maxHarmonics × blockSize
        std::vector<double> sineEnergy, cosineEnergy, crossEnergy;   // maxHarmonics rings
        std::array<double, maxHarmonics> phases {};
        std::vector<double> window;
        int windowLength = 0;
        std::vector<float> rumbleBuffer;
        bool rumbleActive = false;
        double lastFrequency = 0.0, lastRumbleFrequency = 0.0;
        double drift = 0.0;
        double previousSine = 0.0, previousCosine = 0.0;
        int blocksSinceReset = 0;

        // The display rings are read by getSpectra on another thread while the next block is
        // written, so each sample is a relaxed atomic; writePosition publishes a whole block.
        std::unique_ptr<std::atomic<float>[]> inputRing, outputRing;
        std::atomic<int> writePosition { 0 };
        std::atomic<double> ringRate { 48000.0 };
        mutable int lastReadPosition = -1;
        mutable FFT spectrumFft { 13 }; // the reader's, like lastReadPosition

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HumRemoval)
    };
}
