#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace varn
{
    /** A feed-forward compressor whose peak detectors are linked across channels: every
        channel gets the gain the loudest one asks for, so the stereo image stays put.
        Prepare once per stream, then feed consecutive blocks. */
    class Compressor
    {
    public:
        struct Settings
        {
            float threshold = -20.0f;   // dB
            float ratio = 4.0f;         // n:1
            float attack = 10.0f;       // ms
            float release = 150.0f;     // ms
            bool softKnee = true;
            float kneeWidth = 4.0f;     // dB, half the knee's width
            float makeup = 0.0f;        // dB
            bool autoMakeup = true;
        };

        //==============================================================================
        /** Derives the coefficients and resets the detectors. */
        void prepare (const Settings& settings, double sampleRate, int numChannels);

        /** Zeroes the detector envelopes. */
        void reset();

        /** The static gain (linear, before makeup) for a detector level. */
        float getGainForLevel (float level) const;

        /** Compresses the first count frames of every channel in place. */
        void process (juce::AudioBuffer<float>& buffer, int count);

        /** The makeup actually applied, in dB. */
        float getMakeupDb() const noexcept { return makeupDb; }

    private:
        Settings settings;
        float attackCoefficient = 1.0f, releaseCoefficient = 1.0f;
        float thresholdLinear = 1.0f;
        float makeupLinear = 1.0f, makeupDb = 0.0f;
        float kneeLower = 1.0f, kneeUpper = 1.0f, kneeDepth = 0.0f;
        std::vector<float> envelopes;
    };
}
