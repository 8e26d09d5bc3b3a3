#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace varn
{
    /** The eight built-in rooms that ImpulseVerb offers, and the synthesis of their stereo
        impulse responses: filtered, decaying noise with a few early reflections. The same room
        at the same rate always yields the same samples, since the room's name seeds the noise. */
    class Spaces
    {
    public:
        struct Space
        {
            juce::String name;     // shown as is (not translated); also seeds the noise
            double decay;          // seconds to fall by 60 dB; the impulse lasts 1.2 times this
            double brightness;     // starting cutoff (Hz) of the low-pass that colours the noise
            double damping;        // time constant (s) with which that cutoff falls
            double earlyWindow;    // span (ms) of the 14 early reflections; 0 means none
            double width;          // share (0..1) of each channel's own noise in its signal
        };

        /** The room table, in the order that ImpulseVerb's "space" parameter indexes. */
        static const std::vector<Space>& getAll();

        /** The room's stereo impulse response at the given rate, each channel of unit energy on average. */
        static juce::AudioBuffer<float> make (const Space& space, double sampleRate);
    };
}
