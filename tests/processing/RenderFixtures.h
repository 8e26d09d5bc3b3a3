#pragma once

// Offline renders into scratch audio for the engine tests, and measurements of what came out.

#include "document/DocumentFixtures.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "TestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>

namespace varn::test
{
    /** A scratch space of its own; renders into a writer and reads the finished audio back. */
    class ScratchRender
    {
    public:
        /** Runs render(writer) and returns the written audio (no channels when it failed). */
        juce::AudioBuffer<float> run (int numChannels, double sampleRate, const std::function<bool (WorkspaceWriter&)>& render)
        {
            auto writer = scratch.createWriter (numChannels, sampleRate);
            ok = render (*writer);
            auto ws = writer->finish();
            if (ws == nullptr)
                return {};
            juce::AudioBuffer<float> out (numChannels, (int) ws->getLength());
            out.clear();
            ws->read (out, 0, 0, out.getNumSamples());
            return out;
        }

        bool ok = false;

    private:
        TempFolder folder;
        ScratchSpace scratch { folder.get() };
    };

    /** The strongest frequency of a span, from an FFT peak refined by parabolic interpolation. */
    inline double peakFrequency (const float* x, int n, double sampleRate)
    {
        const int order = juce::jlimit (8, 16, (int) std::floor (std::log2 ((double) n)));
        const int size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> work ((size_t) (2 * size), 0.0f);
        for (int i = 0; i < size && i < n; ++i)
            work[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        int best = 1;
        for (int k = 2; k < size / 2 - 1; ++k)
            if (work[(size_t) k] > work[(size_t) best])
                best = k;

        const double a = std::log (work[(size_t) best - 1] + 1e-12), b = std::log (work[(size_t) best] + 1e-12),
                     c = std::log (work[(size_t) best + 1] + 1e-12);
        const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
        return (best + shift) * sampleRate / size;
    }

    inline double rms (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }
}
