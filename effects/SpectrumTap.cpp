/*
 * Feeds a display from the audio path. push mixes each block down to mono in a ring, and
 * getSpectrum windows the newest stretch, transforms it and converts it to decibels. The two sides
 * meet only in the ring and writePosition, while work, fft and lastRead serve getSpectrum alone,
 * so it must not run twice at once.
 */
#include "effects/SpectrumTap.h"

#include <cmath>

namespace varn
{
    SpectrumTap::SpectrumTap()
    {
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                                 juce::dsp::WindowingFunction<float>::hann, false);
    }

    void SpectrumTap::push (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        const int channels = buffer.getNumChannels();
        if (channels == 0)
            return;

        const float scale = 1.0f / (float) channels;
        int position = writePosition.load (std::memory_order_relaxed);

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.getReadPointer (c)[i];

            ring[(size_t) (position % ringSize)].store (scale * sum, std::memory_order_relaxed);
            // Wrapping at a multiple of ringSize keeps the slot sequence unbroken, and the int
            // never overflows.
            position = (position + 1) % positionModulo;
        }

        writePosition.store (position, std::memory_order_release);
    }

    bool SpectrumTap::getSpectrum (std::vector<float>& out)
    {
        const int position = writePosition.load (std::memory_order_acquire);
        if (position == lastRead)
            return false;

        lastRead = position;

        // The latest fftSize samples, oldest first.
        for (int i = 0; i < fftSize; ++i)
        {
            // The difference can be negative and % keeps the sign: position 100 with i 0 gives
            // -3996, which the added ringSize turns into slot 4196.
            const int index = ((position - fftSize + i) % ringSize + ringSize) % ringSize;
            work[(size_t) i] = ring[(size_t) index].load (std::memory_order_relaxed) * window[(size_t) i];
        }
        std::fill (work.begin() + fftSize, work.end(), 0.0f);

        fft.performFrequencyOnlyForwardTransform (work.data(), true);

        // The window sums to 2048 and a real sine's bin carries half of it: full scale reads 0 dB.
        out.resize ((size_t) numBins);
        for (int k = 0; k < numBins; ++k)
        {
            // A magnitude of 512 becomes 0.5, about -6 dB.
            const float magnitude = work[(size_t) k] / 1024.0f;
            out[(size_t) k] = magnitude > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (magnitude)) : -120.0f;
        }
        return true;
    }
}
