#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "platform/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace varn
{
    /** The multiband compressor engine, one to five bands.

        It works in blocks of B samples (about 1/87 s): each band's level is measured in a windowed
        spectrum of the block and followed by an attack and release envelope; the loudest
        channel's envelope gives each band a gain through a soft-knee gain computer; the band
        gains become one linear-phase FIR whose response crossfades smoothly between the bands,
        applied to every channel by fast convolution; then the output gain (with optional
        compensation) and, with soft clip on, a ceiling held by a one-block look-ahead gain ramp.
        The latency is 3B: one block collected, B samples of filter delay, one block of look-ahead.

        One engine per effect, used on the audio thread; prepare sizes every buffer. The meters
        are atomics that an editor may read at any time. */
    class Kelvane
    {
    public:
        static constexpr int maxBands = 5;

        struct Band
        {
            double threshold = 0.0;       // dB
            double ratio = 2.0;           // above 1 compresses, below 1 expands upwards
            double maxCompression = 12.0; // dB, the largest change either way
            double gain = 0.0;            // dB of make-up
            double attack = 30.0;         // ms
            double release = 200.0;       // ms
            double knee = 0.5;            // dB, half the knee's width
            bool bypass = false, solo = false;
        };

        struct Settings
        {
            int numBands = 1;
            std::array<Band, maxBands> bands;
            std::array<double, maxBands - 1> crossovers {}; // Hz; the first numBands - 1 are used
            double outputGain = 0.0;                         // dB
            bool autoGain = false;                           // gain compensation
            bool softClip = false;                           // keep the output under the ceiling
            double ceiling = 0.0;                            // dB

            static Settings getDefault (int numBands);
        };

        //==============================================================================
        /** "4.0:1", "1:2.0", "20:1", "1.05:1"; "1:1" for 0 and below. */
        static juce::String formatRatio (double ratio);
        /** "4:1", "1:2", "4" and the like, clamped to 0.05 … 50; nothing for text that is no ratio. */
        static std::optional<double> parseRatio (const juce::String& text);
        /** The gain computer's change in dB at a level. */
        static double getCompressionDb (const Band& band, double levelDb);
        /** The gain compensation for given band levels. */
        static double getAutoGainDb (const Settings& settings, const std::array<double, maxBands>& levelsDb);
        /** B: the power of two nearest, in octaves, to 1/87 of a second. */
        static int getBlockLength (double sampleRate);

        //==============================================================================
        Kelvane();
        ~Kelvane();

        void prepare (double sampleRate, int numChannels);
        /** Clamps the crossovers and recomputes the bin layout only when the bands moved. Audio thread. */
        void setSettings (const Settings& newSettings);
        void reset();
        /** In place; channels beyond those prepared pass unchanged and undelayed. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

        /** The filter's gain at a frequency for given band gains, from the prepared bin layout. */
        double getResponseDb (double frequency, const std::array<double, maxBands>& bandGainsDb) const;

        const Settings& getSettings() const noexcept { return settings; }
        int getBlockLength() const noexcept { return blockLength; }
        int getLatencySamples() const noexcept { return 3 * blockLength; }

        /** The band levels (dB, the loudest channel's envelope) and gains (dB) of the last block. */
        std::array<std::atomic<float>, maxBands> bandLevels, bandGains;

    private:
        struct Channel
        {
            std::vector<float> inputBlock, outputBlock, overlap, heldBlock, newBlock;
            std::array<double, maxBands> envelopes {};
            float currentGain = 1.0f, nextGain = 1.0f;
        };

        /** Where the bands lie on bins 0 … B: cores, and one crossfade between each neighbour pair. */
        struct Crossfade
        {
            int firstBin = 0, numBins = 0;
            std::vector<float> weights; // the upper band's weight per bin, B + 1 entries
        };

        void processBlock();
        void follow (Channel& channel, int band, double power) noexcept;
        void finishBlock (int channel);
        void buildResponse();
        void designBandResponses();
        void designResponse (const std::array<double, maxBands>& gains, float* spectrum);
        void softClip (int channel);
        void updateCrossovers();
        int nearestBin (double frequency) const noexcept;

        Settings settings = Settings::getDefault (1);
        double sampleRate = 44100.0;
        int numChannels = 0;
        int blockLength = 512, fftSize = 1024, convolutionSize = 2048;
        std::unique_ptr<FFT> analysisFft, responseFft, convolutionFft;
        std::vector<float> window;
        double windowScale = 1.0;
        std::array<float, 512> crossfadeTable {};

        std::array<int, maxBands> coreStart {}, coreEnd {};
        std::array<Crossfade, maxBands - 1> crossfades;

        std::array<double, maxBands> attackCoefficients {}, releaseCoefficients {};
        std::array<double, maxBands> bandGainsDb {};
        std::array<double, maxBands> referenceLevels {};
        bool autoGainWasOn = false;

        std::vector<Channel> channels;
        int fifoPosition = 0;
        std::vector<float> analysis, convolution, design, response, binPower;
        // The filter is linear in the band gains: each band's spectrum at unit gain, designed
        // once per layout, and the gains the response was last summed for.
        std::array<std::vector<float>, maxBands> bandResponses;
        std::array<double, maxBands> responseGains {};
        bool responseValid = false;

        JUCE_DECLARE_NON_COPYABLE (Kelvane)
    };
}
