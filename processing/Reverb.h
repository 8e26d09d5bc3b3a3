#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace varn
{
    /** A comb-and-allpass reverberator with one tank per channel; the tanks of a stereo
        pair are detuned against each other for width. Prepare once per stream. */
    class Reverb
    {
    public:
        struct Settings
        {
            float roomSize = 0.5f;  // each 0..1
            float damping = 0.5f;
            float wet = 0.25f;
            float dry = 1.0f;
            float width = 1.0f;
        };

        struct Comb
        {
            std::vector<float> buffer;
            int position = 0;
            float store = 0.0f;
        };

        struct Allpass
        {
            std::vector<float> buffer;
            int position = 0;
        };

        struct Tank
        {
            std::array<Comb, 8> combs;
            std::array<Allpass, 4> allpasses;
        };

        //==============================================================================
        /** Sizes the tanks for the rate and clears them. */
        void prepare (const Settings& settings, double sampleRate, int numChannels);

        /** Zeroes every delay line and filter store; positions stay. */
        void reset();

        /** Reverberates the first count frames in place (the tail past the block is kept
            in the tanks for the next block). */
        void process (juce::AudioBuffer<float>& buffer, int count);

        /** One input sample through one tank. */
        float processTank (Tank& tank, float input);

        const std::vector<Tank>& getTanks() const noexcept { return tanks; }

    private:
        Settings settings;
        float feedback = 0.84f;
        float damp1 = 0.2f, damp2 = 0.8f;   // damp1 keeps the old store, damp2 takes the new sample
        std::vector<Tank> tanks;
        std::vector<float> outputs;
    };
}
