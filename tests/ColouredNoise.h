#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace varn::test
{
    enum class NoiseColour { white, pink, brown };

    /** Steady Gaussian noise of one colour, sample by sample from unit white noise: white,
        pink (-3 dB an octave, the refined three-pole filter) or brown (-6 dB an octave, a
        leaky integrator). A stream can be made in pieces that join without a seam. */
    class NoiseStream
    {
    public:
        NoiseStream (NoiseColour c, unsigned seed) : colour (c), engine (seed) {}

        double next()
        {
            const double w = normal (engine);
            if (colour == NoiseColour::white)
                return w;
            if (colour == NoiseColour::brown)
                return brown = 0.998 * brown + w;
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            const double x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            b6 = w * 0.115926;
            return x;
        }

    private:
        NoiseColour colour;
        std::mt19937 engine;
        std::normal_distribution<double> normal { 0.0, 1.0 };
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, brown = 0;
    };

    /** Steady noise of a colour at the given RMS level (dBFS), independent per channel. */
    inline juce::AudioBuffer<float> colouredNoise (int channels, int frames, NoiseColour colour, double levelDb, unsigned seed)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int c = 0; c < channels; ++c)
        {
            NoiseStream stream (colour, seed * 7919u + (unsigned) c);
            std::vector<double> x ((size_t) frames);
            double sum = 0.0;
            for (auto& v : x)
            {
                v = stream.next();
                sum += v * v;
            }
            const double gain = std::pow (10.0, levelDb / 20.0) / std::sqrt (sum / std::max (frames, 1));
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (float) (gain * x[(size_t) i]));
        }
        return buffer;
    }
}
