#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace varn::test
{
    /** Short synthetic music for the analysis tests. */
    namespace signals
    {
        using Chord = std::vector<int>; // MIDI notes

        /** Each chord for the given seconds, as tones with four harmonics and short fades. */
        std::vector<float> chords (const std::vector<Chord>& sequence, double secondsEach,
                                   int repeats, double sampleRate);

        /** Pink-ish noise (white noise through a one-pole low-pass), reproducible. */
        std::vector<float> noise (double seconds, double sampleRate, float level = 0.3f);

        std::vector<float> joined (std::vector<float> first, const std::vector<float>& second);

        /** Writes a 16-bit WAV with the signal in every channel; false on failure. */
        bool writeWav (const juce::File& file, const std::vector<float>& samples,
                       double sampleRate, int numChannels = 1);

        /** The chord sequences of the key tests: I-IV-V-I in C, and i-iv-V-i in A minor
            with the raised seventh that tells it from C major. */
        std::vector<Chord> cMajorCadence (int transpose = 0);
        std::vector<Chord> aMinorCadence();
    }
}
