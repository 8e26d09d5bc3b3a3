#pragma once

#include "processing/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <utility>
#include <vector>

namespace varn
{
    /** The six-band parametric EQ engine: a smoothed input gain, six cookbook biquads per channel,
        a smoothed output gain. The static response function draws exactly what the bands do.

        One engine per effect, used on the audio thread; prepare sizes everything, so neither
        setSettings nor process allocates. Moving a playing band keeps its filter state (no click);
        a band that turns on starts from silence. */
    class Brimtone
    {
    public:
        static constexpr int numBands = 6;

        enum class Shape
        {
            off = 0,
            bell,
            lowShelf,
            highShelf,
            highCut,
            lowCut
        };

        struct Band
        {
            Shape shape = Shape::bell;
            double frequency = 1000.0;  // Hz
            double gain = 0.0;          // dB, used by the bell and the shelves
            double q = 2.0;             // bell bandwidth, shelf slope or cut resonance; clamped per shape
            bool bypass = false;

            bool operator== (const Band&) const = default;
        };

        struct Settings
        {
            std::array<Band, numBands> bands;
            double inputGain = 0.0, outputGain = 0.0; // dB

            /** Bells at 0 dB, Q 2, spread evenly in log frequency from 20 Hz to 20 kHz. */
            static Settings getDefault();
        };

        //==============================================================================
        /** "Off", "Bell", "Low Shelf", "High Shelf", "High Cut", "Low Cut". */
        static const juce::StringArray& getShapeNames();
        static double getDefaultQ (Shape shape);
        /** The lowest and highest Q the shape takes. */
        static std::pair<double, double> getQRange (Shape shape);

        /** A fresh filter (zero state) for one band; Off gives the identity. */
        static Biquad makeFilter (const Band& band, double sampleRate);
        /** The whole EQ's gain at one frequency, in dB. */
        static double getResponseDb (const Settings& settings, double frequency, double sampleRate);

        //==============================================================================
        Brimtone();

        /** Makes the filter sets for max(1, numChannels) channels and jumps the gains. */
        void prepare (double sampleRate, int numChannels);
        /** Silences every filter's state; coefficients and gains stay. */
        void reset();
        /** Recomputes only the bands that changed and ramps the gains that moved. Audio thread. */
        void setSettings (const Settings& newSettings);

        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
        /** The input gain alone. */
        void processInput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
        /** The bands (on the prepared channels only) and the output gain (on all). */
        void processAfterInput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

        const Settings& getSettings() const noexcept { return settings; }

    private:
        using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

        static void applySmoother (Smoother& smoother, juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

        Settings settings = Settings::getDefault();
        double sampleRate = 44100.0;
        std::vector<std::array<Biquad, numBands>> filters;
        std::array<bool, numBands> active {};
        Smoother inputSmoother, outputSmoother;
    };
}
