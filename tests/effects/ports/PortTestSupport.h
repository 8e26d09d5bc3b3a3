/*
 * Builds ports, sets and reads their parameters, feeds them audio in blocks and measures what
 * comes out. A test usually makes a port, sets plain values, fills a buffer with noise, a sine or
 * silence, and runs it through; the port overwrites that buffer, so a test that needs the input
 * later must keep a copy. The measuring functions work on raw channel pointers, and the caller
 * vouches for their length.
 */
#pragma once

#include "effects/ports/MdaPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

namespace varn::test
{
    /** A port by name, prepared at a rate unless the rate is 0. */
    inline std::unique_ptr<MdaPlugin> makePort (const juce::String& name, double rate = 44100.0, int block = 512)
    {
        auto port = MdaPlugin::create (name);
        if (port != nullptr && rate > 0.0)
        {
            port->prepareToPlay (rate, block);
        }
        return port;
    }

    inline juce::RangedAudioParameter& parameter (MdaPlugin& port, const juce::String& id)
    {
        auto* p = port.parameters.getParameter (id);
        if (p == nullptr)
            ADD_FAILURE() << "no parameter " << id;
        return *p;
    }

    /** Sets a parameter to a plain value (a choice's index, a shown parameter's raw setting). */
    inline void setValue (MdaPlugin& port, const juce::String& id, float plain)
    {
        auto& p = parameter (port, id);
        /* The host-facing setter takes 0 to 1, so a plain value such as mode 5 is first mapped
           through the parameter's own range. */
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    inline juce::String textOf (MdaPlugin& port, const juce::String& id)
    {
        auto& p = parameter (port, id);
        return p.getText (p.getValue(), 64);
    }

    /** Runs the whole buffer through the port in blocks of `block` frames. */
    inline void run (MdaPlugin& port, juce::AudioBuffer<float>& buffer, int block = 512)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            /* The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488. */
            auto n = std::min (block, buffer.getNumSamples() - start);
            /* The view refers to the caller's samples without copying them, so the port's output
               lands directly in the buffer. */
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            port.processBlock (view, midi);
        }
    }

    /** Uniform noise of the given peak amplitude, a different stream per channel. */
    inline juce::AudioBuffer<float> noise (int channels, int n, float amplitude, juce::int64 seed = 7)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        juce::Random random (seed);
        /* One generator fills the channels in turn, so a seed repeats exactly for the same size,
           but changing n also changes what the second channel gets. */
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        return buffer;
    }

    inline juce::AudioBuffer<float> sine (int channels, int n, double hz, double rate, float amplitude = 1.0f)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        for (int i = 0; i < n; ++i)
        {
            auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, v);
        }
        return buffer;
    }

    inline juce::AudioBuffer<float> silence (int channels, int n)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        /* A new AudioBuffer does not zero its samples, so the clear is needed. */
        buffer.clear();
        return buffer;
    }

    inline float maxDifference (const float* a, const float* b, int n)
    {
        float d = 0.0f;
        for (int i = 0; i < n; ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    }

    inline double rms (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        /* The divisor is at least 1, so an empty input gives 0 and not a division by zero. */
        return std::sqrt (sum / std::max (n, 1));
    }

    /** The frequency of the strongest partial of x[0 .. 2^18) (Hann window, peak interpolated
        on the log magnitude). */
    inline double peakFrequency (const float* x, double rate)
    {
        /* The caller must supply at least 262144 samples. A bin is rate / 262144 wide, about 0.17
           Hz at 44100 and 0.73 Hz at 192000, so the interpolation below matters most at high
           rates. */
        constexpr int order = 18, size = 1 << order;
        juce::dsp::FFT fft (order);
        /* The transform works in place and needs room for twice its size in floats. */
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        int best = 1;
        /* Leaving out bin 0 and stopping early keeps both neighbours of the best bin inside the
           spectrum. */
        for (int i = 1; i < size / 2 - 1; ++i)
            if (data[(size_t) i] > data[(size_t) best])
                best = i;

        /* The floor keeps the logarithm finite when a bin is exactly zero. */
        auto a = std::log (std::max (data[(size_t) best - 1], 1.0e-30f));
        auto b = std::log (std::max (data[(size_t) best], 1.0e-30f));
        auto c = std::log (std::max (data[(size_t) best + 1], 1.0e-30f));
        /* This is the top of the parabola through the three log magnitudes, in bins from the best
           one. With a = 1, b = 2 and c = 1.5 it is 0.5 * -0.5 / -1.5, or about 0.17 towards the
           louder neighbour. */
        auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        return (best + offset) * rate / size;
    }
}
