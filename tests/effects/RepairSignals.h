#pragma once

// Synthetic audio whose defects are known, for the repair and finder tests.

#include "document/DocumentFixtures.h"

#include <cmath>
#include <random>

namespace varn::test
{
    /** A few tones with slowly moving levels, peaking near -12 dBFS, and a faint noise
        floor: music-like audio that a predictor follows closely. Channels differ in phase. */
    inline juce::AudioBuffer<float> musicLike (int numChannels, int numFrames, double sampleRate = 48000.0,
                                               unsigned seed = 1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0e-4f, 1.0e-4f);
        constexpr double tones[] = { 196.0, 293.7, 440.0, 659.3 };
        const double twoPi = juce::MathConstants<double>::twoPi;

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = buffer.getWritePointer (c);

            for (int i = 0; i < numFrames; ++i)
            {
                const double t = i / sampleRate;
                double sum = 0.0;

                for (size_t k = 0; k < std::size (tones); ++k)
                {
                    const double swell = 0.75 + 0.25 * std::sin (twoPi * (0.3 + 0.2 * (double) k) * t + (double) k);
                    sum += swell * std::sin (twoPi * tones[k] * t + 0.7 * c + (double) k);
                }

                x[i] = (float) (0.0625 * sum) + noise (random);
            }
        }

        return buffer;
    }

    /** Uniform noise in ±amplitude. */
    inline juce::AudioBuffer<float> noiseBuffer (int numChannels, int numFrames, float amplitude, unsigned seed = 7)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> value (-amplitude, amplitude);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (c, i, value (random));

        return buffer;
    }
}
