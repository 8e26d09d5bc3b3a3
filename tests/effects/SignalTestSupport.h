#pragma once

#include "document/EditList.h"
#include "document/Workspace.h"
#include "../ColouredNoise.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <random>
#include <vector>

namespace varn::test
{
    struct Tone
    {
        double frequency;
        double amplitude;
    };

    /** A sum of sines, the same on every channel. */
    inline juce::AudioBuffer<float> tones (int channels, int frames, double rate, std::initializer_list<Tone> parts)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
        {
            double v = 0.0;
            for (const auto& t : parts)
                v += t.amplitude * std::sin (2.0 * std::numbers::pi * t.frequency * i / rate);
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, (float) v);
        }
        return buffer;
    }

    /** Gaussian white noise of the given RMS level (dBFS), independent per channel. */
    inline juce::AudioBuffer<float> whiteNoise (int channels, int frames, double levelDb, unsigned seed)
    {
        std::mt19937 engine (seed);
        std::normal_distribution<float> normal (0.0f, (float) std::pow (10.0, levelDb / 20.0));
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, normal (engine));
        return buffer;
    }

    /** The amplitude of the component at one frequency over x[0..n), by a Hann-windowed
        projection (exact for a steady sine well inside the window's resolution). */
    inline double toneAmplitude (const float* x, int n, double frequency, double rate)
    {
        std::complex<double> sum;
        double windowSum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n);
            sum += w * (double) x[i] * std::polar (1.0, -2.0 * std::numbers::pi * frequency * i / rate);
            windowSum += w;
        }
        return 2.0 * std::abs (sum) / windowSum;
    }

    inline double rms (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / std::max (n, 1));
    }

    inline double toDb (double amplitude)   { return 20.0 * std::log10 (std::max (amplitude, 1.0e-30)); }

    /** Runs an engine with process (buffer, start, count) over the whole buffer in blocks. */
    template <typename Engine>
    void streamThrough (Engine& engine, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
            engine.process (buffer, start, std::min (blockSize, buffer.getNumSamples() - start));
    }

    /** The largest |a[i] - b[i - delay]| over both buffers' channels, for i from delay on. */
    inline float maxDelayedDifference (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                       int delay)
    {
        float worst = 0.0f;
        for (int c = 0; c < output.getNumChannels(); ++c)
            for (int i = delay; i < output.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - input.getSample (c, i - delay)));
        return worst;
    }

    inline EditList listOf (juce::AudioBuffer<float> audio, double rate)
    {
        return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (audio), rate));
    }

    inline juce::AudioBuffer<float> readAll (const EditList& list)
    {
        juce::AudioBuffer<float> buffer (list.getNumChannels(), (int) list.getLength());
        list.read (buffer, 0, 0, (int) list.getLength());
        return buffer;
    }
}
