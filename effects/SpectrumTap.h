#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "platform/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace varn
{
    /** A lock-free ring of the latest mono samples at one point of an effect, turned into a
        2049-point magnitude spectrum (4096-point Hann FFT) for a graph.

        The audio thread pushes; the message thread makes spectra. The ring's samples are relaxed
        atomics and the write position is published with release ordering, so a spectrum may mix
        two neighbouring blocks (harmless for a display) but never reads a torn value. */
    class SpectrumTap
    {
    public:
        static constexpr int ringSize = 8192;
        static constexpr int fftSize = 4096;
        static constexpr int numBins = fftSize / 2 + 1;
        /** The write position counts modulo this (a multiple of the ring size). */
        static constexpr int positionModulo = 1 << 23;

        SpectrumTap();

        /** Appends the average of all channels. Audio thread; nothing with no channels. */
        void push (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

        /** The magnitudes in dB (floored at -120) of the latest 4096 samples, bin k at
            k × sampleRate / 4096 Hz; false, leaving `out` alone, when nothing arrived since the
            last call. Message thread. */
        bool getSpectrum (std::vector<float>& out);

        int getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

        /** The rate of the tapped signal, set by the effect when it is prepared. */
        std::atomic<double> sampleRate { 44100.0 };

    private:
        std::array<std::atomic<float>, ringSize> ring {};
        std::atomic<int> writePosition { 0 };
        int lastRead = 0;
        FFT fft { 12 };
        std::array<float, fftSize> window {};
        std::array<float, 2 * fftSize> work {};

        JUCE_DECLARE_NON_COPYABLE (SpectrumTap)
    };
}
