#pragma once

#include "document/Annotations.h"

namespace varn
{
    /** Chord recognition, and the chord labels it writes ("F#:min7": a root in sharps, a
        colon and a quality word) and key names ("Bb minor": a tonic, a blank, "major" or
        "minor") turned into what a musician reads and hears. The name functions are pure and
        safe on any thread, so the chord row may call them while painting. */
    struct ChordRecognizer
    {
        /** Neighbouring annotations of exactly the same text less than a second apart become one. */
        static std::vector<Annotation> mergeRepeats (const std::vector<Annotation>& annotations, double sampleRate);

        /** The lead-sheet symbol of a label, spelled for the key: flats in flat keys, sharps in
            sharp keys, the usual names without a key. A label without a known root comes back
            unchanged. */
        static juce::String getDisplayName (const juce::String& label, const juce::String& key);

        /** The label moved by semitones, its root written with sharps. */
        static juce::String transpose (const juce::String& label, int semitones);

        /** The key moved by semitones, its tonic in the conventional spelling of the new key. */
        static juce::String transposeKey (const juce::String& key, int semitones);

        /** The MIDI notes to audition the chord with: the root two octaves below middle C, then
            the chord tones within the octave around middle C. Empty when it is not understood. */
        static std::vector<int> getNotes (const juce::String& label);

        ChordRecognizer() = delete;
    };
}
