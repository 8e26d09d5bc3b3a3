#pragma once

#include "processing/Resampler.h"

#include <vector>

namespace varn
{
    /** The portable converter: a Kaiser-windowed sinc (beta 10, 32 zero crossings) read from
        one shared table by linear interpolation, centred on each output position so it adds
        no delay. Its cut-off is 0.97 of the lower of the two Nyquist frequencies. */
    class SincResampler final : public Resampler
    {
    public:
        SincResampler (int channels, double fromRate, double toRate, InputCallback input);

        int process (float* const* destination, int numFrames) override;
        juce::String getError() const override { return error; }

        //==============================================================================
        /** Samples of the windowed sinc per zero crossing, and zero crossings on each side. */
        static constexpr int tableResolution = 2048;
        static constexpr int zeroCrossings = 32;

        /** The windowed sinc at x = i / tableResolution for x from 0 to just past
            zeroCrossings; built once for the whole program, on first use. */
        static const std::vector<double>& getTable();

        double getCutoff() const noexcept { return cutoff; }
        int getHalfWidth() const noexcept { return halfWidth; }

    private:
        bool pullInput();
        juce::int64 heldEnd() const noexcept;
        /** With whole-number rates, the phase of an output and the input sample it starts from. */
        juce::int64 phaseOf (juce::int64 output, juce::int64& base) const noexcept;
        /** Drops the history no output from base on reads, in large steps. */
        void compact (juce::int64 base);
        void computeCoefficients (double fraction, double* out) const noexcept;

        int numChannels = 0;
        double step = 1.0, cutoff = 0.97;
        int halfWidth = 0;
        InputCallback input;

        std::vector<std::vector<float>> history;
        juce::int64 historyStart = 0, outputCount = 0;
        bool ended = false;

        juce::HeapBlock<float> inputStorage;
        std::vector<float*> inputChannels;
        // With whole-number rates, the filter of every output phase (taps after taps);
        // otherwise the filter of the current output frame.
        std::vector<double> coefficients;
        juce::int64 inputsPerCycle = 0, outputsPerCycle = 0;
        // With one output phase and AVX: the input samples of eight outputs, in double.
        std::vector<double> spanOfEight;
        juce::String error;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SincResampler)
    };
}
