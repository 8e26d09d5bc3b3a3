#pragma once

#include "document/EditList.h"
#include "document/Progress.h"
#include "document/WorkspaceWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace varn
{
    /** Convolves an edit list with an impulse response held in memory (uniformly partitioned
        FFT convolution, 2048-frame blocks) and writes the result block by block into a scratch
        writer; also prepares impulses: bringing one to a rate, shortening it with a fade and
        putting silence in front of it. */
    class Convolution
    {
    public:
        struct Settings
        {
            float wet = 1.0f;        // linear gain of the convolved signal
            float dry = 0.0f;        // linear gain of the untouched input added to it
            bool addTail = false;    // run on for the impulse's length minus one after the input ends
            bool normalise = false;  // scale each impulse channel to unit energy first
        };

        //==============================================================================
        /** The input length, plus the impulse length minus one when the tail is added. */
        static juce::int64 getOutputLength (juce::int64 inputLength, int impulseLength, const Settings& settings);

        /** Writes the convolved input, with as many channels as the input (impulse channels
            are reused modulo their count). False with an error text on failure, false with
            an empty one on cancel. */
        static bool render (const EditList& input, const juce::AudioBuffer<float>& impulse,
                            const Settings& settings, WorkspaceWriter& out,
                            const ProgressCallback& progress, juce::String& error);

        //==============================================================================
        /** The whole source, at most 30 seconds of it, as a buffer at the given rate. */
        static juce::AudioBuffer<float> readImpulse (const EditList& source, double sampleRate);

        /** Keeps the fraction (0.01..1) of the impulse and fades its end out. */
        static void shorten (juce::AudioBuffer<float>& impulse, double fraction);

        /** Puts `frames` frames of silence in front of the impulse. */
        static void delay (juce::AudioBuffer<float>& impulse, int frames);
    };
}
