/*
 * Holds a fixed table of rooms and turns one entry into a two-channel impulse response. Each
 * channel is random noise passed through a one-pole low-pass whose cutoff sinks with time, shaped
 * by a fade-in and an exponential decay, with sparse early spikes added on top. One gain finally
 * scales both channels together.
 */
#include "processing/Spaces.h"

#include <cmath>

namespace varn
{
    const std::vector<Spaces::Space>& Spaces::getAll()
    {
        static const std::vector<Space> rooms {
            { "Small Room",   0.4,  9000.0, 0.15,  20.0, 0.6  },
            { "Studio Room",  0.7, 10000.0, 0.25,  30.0, 0.7  },
            { "Chamber",      1.2,  8000.0, 0.4,   40.0, 0.8  },
            { "Plate",        1.8, 12000.0, 0.9,    0.0, 0.9  },
            { "Concert Hall", 2.2,  7000.0, 0.6,   60.0, 0.85 },
            { "Large Hall",   3.0,  6000.0, 0.7,   80.0, 0.9  },
            { "Church",       3.8,  5000.0, 0.9,   90.0, 0.9  },
            { "Cathedral",    6.0,  4000.0, 1.2,  120.0, 0.95 },
        };
        return rooms;
    }

    juce::AudioBuffer<float> Spaces::make (const Space& space, double sampleRate)
    {
        // Running 1.2 times the decay time lets the tail reach about -72 dB before it is cut: 0.4
        // s at 48000 Hz gives 23040 samples.
        const int length = (int) (sampleRate * space.decay * 1.2);
        juce::AudioBuffer<float> out (2, juce::jmax (1, length));
        out.clear();

        const auto seed = space.name.hashCode64();
        juce::Random shared (seed); // continues across both channels, never reseeded
        const double twoPi = juce::MathConstants<double>::twoPi;

        for (int c = 0; c < 2; ++c)
        {
            juce::Random own (seed + c + 1);
            float state = 0.0f;
            auto* samples = out.getWritePointer (c);

            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                const double a = shared.nextFloat();
                const double b = own.nextFloat();
                const double noise = (1.0 - space.width) * (2.0 * a - 1.0) + space.width * (2.0 * b - 1.0);
                const double cutoff = juce::jmax (space.brightness * std::exp (-t / space.damping), 300.0);
                const double k = 1.0 - std::exp (-twoPi * cutoff / sampleRate);
                state = (float) (state + k * (noise - state));
                // 6.9078 is ln 1000, so the second factor is 0.001 (-60 dB) at t = decay.
                const double envelope = (1.0 - std::exp (-t / 0.012)) * std::exp (-6.9078 * t / space.decay);
                samples[i] = (float) (envelope * state);
            }

            if (space.earlyWindow > 0.0)
            {
                const double window = space.earlyWindow / 1000.0;
                for (int r = 0; r < 14; ++r)
                {
                    // Delays span 8 to 100% of the window, so 1.6 to 20 ms for a 20 ms window.
                    // These draws continue the generator that fed the noise loop, so reordering
                    // them changes the result.
                    const double d = (own.nextDouble() * 0.92 + 0.08) * window;
                    const int p = (int) (sampleRate * d);
                    if (p < length)
                    {
                        const double sign = own.nextBool() ? 0.6 : -0.6;
                        samples[p] += (float) (sign * std::exp (-3.0 * d / window));
                    }
                }
            }
        }

        double energy = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                energy += (double) out.getSample (c, i) * out.getSample (c, i);

        // Halving the summed energy gives the per-channel average, and a shared gain keeps the
        // balance between the channels. An all-zero buffer skips the division.
        if (energy > 0.0)
            out.applyGain ((float) (1.0 / std::sqrt (energy / 2.0)));

        return out;
    }
}
