#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace varn
{
    /** Loudness after ITU-R BS.1770: K-weighting per channel, weighted channel powers in
        100 ms steps, 400 ms gating blocks with 75 % overlap, absolute gate at -70 LUFS and
        relative gate 10 LU below, and the loudest 3 s short-term loudness.
        Feed audio in pieces of any size; filter and step state carry between pieces.
        Used by one thread at a time. */
    class LoudnessMeter
    {
    public:
        LoudnessMeter (int numChannels, double sampleRate);
        ~LoudnessMeter();

        //==============================================================================
        /** Replaces the channel weights with those of the named speakers ("L", "R", "C",
            "LFE", "Ls", "Rs", ...); a 6-channel stream that names no layout is taken as
            L R C LFE Ls Rs. */
        void setSpeakers (const juce::StringArray& channelNames);

        /** Runs the first numFrames frames of every channel through the meter (buffer
            channel i is meter channel i; missing channels count as silence). */
        void process (const juce::AudioBuffer<float>& buffer, int numFrames);

        //==============================================================================
        /** Gated integrated loudness in LUFS; -144 with under 400 ms of audio or when no
            block passes the gates. */
        float getIntegrated() const;

        /** Loudest 3 s short-term loudness in LUFS (the mean of everything when shorter);
            -144 for silence or no audio. */
        float getMaxShortTerm() const;

        /** The weight of each channel's power. */
        const std::vector<double>& getWeights() const;

        /** Mean weighted power of every completed 100 ms step. */
        const std::vector<double>& getStepPowers() const;

        /** The weights BS.1770 gives the channels of a layout named by channelNames. */
        static std::vector<double> channelWeights (int numChannels, const juce::StringArray& channelNames);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
    };
}
