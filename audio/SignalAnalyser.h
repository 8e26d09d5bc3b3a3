#pragma once

#include "document/ApproximateEquality.h"
#include "audio/SignalTap.h"
#include "platform/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <deque>
#include <memory>
#include <vector>

namespace varn
{
    /** Turns what a `SignalTap` holds into what the signal displays draw: the latest window of
        samples, peak and RMS levels, correlation and balance, a spectrum per channel with
        smoothing and peak hold, and 20 seconds of history. Each display owns one and calls
        `update` from its timer; it is used on that one thread and takes no lock. */
    class SignalAnalyser
    {
    public:
        /** One update's levels and mean spectrum (dB, floor -120). */
        struct Moment
        {
            double time = 0;
            float peakDb[2] {};
            float rmsDb[2] {};
            float balance = 0;
            std::vector<float> spectrum;
        };

        SignalAnalyser() = default;

        /** Sizes the window and FFT for the rate and forgets the history and spectra. */
        void prepare (double newSampleRate);

        /** Analyses what the tap holds that is new since the last call; false when nothing is. */
        bool update (const SignalTap& tap);

        //==============================================================================
        double sampleRate = 0;
        int windowLength = 0;
        int fftSize = 0, fftOrder = 0;
        std::vector<float> window;
        float windowGain = 1.0f;
        std::unique_ptr<FFT> fft;
        std::vector<float> fftData;
        std::vector<float> scope[2];
        std::vector<float> spectrum[2], smoothed[2], held[2], holdAge[2];
        float peakDb[2] { -96.0f, -96.0f };
        float rmsDb[2] { -96.0f, -96.0f };
        float correlation = 0, balance = 0;
        std::deque<Moment> history;
        juce::uint64 lastIndex = 0;
        double lastTime = 0;

        /** I0, the modified Bessel function of the first kind of order 0, by its power series. */
        static double besselI0 (double z);

    private:
        std::vector<float> latest[2];

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalAnalyser)
    };
}
