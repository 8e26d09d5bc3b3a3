#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "platform/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace varn
{
    /** Spectral noise reduction against a learned noise profile. Works in short-time
        Fourier frames of 1024 samples with a hop of 256, a Kaiser window on analysis and
        synthesis, and whole-decibel gains per bin with hysteresis: a bin whose tracked level
        stays near the learned noise is lowered by the reduction, one that stands clearly
        above it passes. The output is 1024 samples late.

        Threads: process() runs on the audio thread and never allocates or waits (the display
        spectra are published only when their lock is free). prepare(), reset(), setSettings()
        and setProfile() are not guarded here: the owner calls them between blocks, under a
        lock of its own that its audio callback only tries. getSpectra() may be called from
        the message thread at any time. */
    class BroadbandNoiseReduction
    {
    public:
        static constexpr int frameSize = 1024;
        static constexpr int hop = 256;
        static constexpr int numBins = frameSize / 2 + 1;
        static constexpr int latency = frameSize;
        static constexpr int maxProfileChannels = 64;

        /** A learned noise spectrum: per channel, 513 levels in dB of the raw FFT power. */
        struct Profile
        {
            std::vector<std::vector<float>> levels;
            double seconds = 0.0;   // length of the audio it was learned from

            bool isEmpty() const noexcept           { return levels.empty(); }

            /** "nr1:<seconds>:<channels>:<levels>", the levels as little-endian floats in
                JUCE's own base-64 text; empty for an empty profile. */
            juce::String toString() const;

            /** The profile of a text made by toString; empty for anything else. */
            static Profile fromString (const juce::String& text);
        };

        struct Settings
        {
            float reduction = 15.0f;        // dB taken off a bin that holds only noise (0..89)
            float threshold = 0.0f;         // dB added to the learned level before comparing
            float attack = 20.0f;           // ms for a bin's tracked level to rise, well above the noise
            float release = 50.0f;          // ms to fall
            bool preserveAttacks = false;   // a sudden rise in a bin opens it at once
            bool noiseOnly = false;         // output what would be removed
        };

        //==============================================================================
        BroadbandNoiseReduction() = default;

        /** Measures the mean noise spectrum of each channel (+2 dB); empty below 1024 samples.
            Allocates: not for the audio thread. */
        static Profile learn (const juce::AudioBuffer<float>& noise, double sampleRate);

        /** Sizes everything for max(1, numChannels) channels, clears the display spectra and
            resets. A rate of 0 or less is taken as 44100. */
        void prepare (double sampleRate, int numChannels);

        /** Returns every channel to silence and open bins; keeps settings, profile and spectra. */
        void reset() noexcept;

        void setSettings (const Settings& newSettings) noexcept;
        void computeCoefficients() noexcept;

        /** Takes the profile's levels; an empty profile makes the engine a plain delay. */
        void setProfile (Profile newProfile) noexcept;

        /** In place on channels 0 .. min(buffer, prepared) − 1; any further buffer channel is
            left untouched. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

        /** Copies the last published display spectra (513 values each, dB of full scale);
            false, leaving the vectors alone, when none was published since prepare(). */
        bool getSpectra (std::vector<float>& input, std::vector<float>& output) const;

        /** A level in this engine's raw FFT decibels, relative to a full-scale sine. */
        static float toFullScale (float level) noexcept;

        const Settings& getSettings() const noexcept   { return settings; }
        int getNumChannels() const noexcept             { return (int) channels.size(); }

    private:
        struct Channel
        {
            std::vector<float> input, output;
            int position = 0;
            std::vector<float> level, attackDifference, attackScore, attackAverage, hold;
        };

        void processFrame (Channel& channel, int channelIndex) noexcept;

        FFT fft { 10 };
        std::vector<float> window, overlapGain, fftBuffer;
        std::vector<float> frameDb, smoothedDb, gains;
        std::vector<float> inputPower, outputPower;
        std::vector<float> inputSpectrum, outputSpectrum;
        int framesAccumulated = 0;
        bool spectraReady = false;
        mutable juce::SpinLock spectraLock;
        std::vector<Channel> channels;
        std::vector<std::vector<float>> profile;
        Settings settings;
        double sampleRate = 44100.0;
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f, idleCoefficient = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BroadbandNoiseReduction)
    };
}
