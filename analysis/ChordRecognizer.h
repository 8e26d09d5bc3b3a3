#pragma once

#include "document/Annotations.h"
#include "document/Progress.h"

#include <optional>

namespace varn
{
    class EditList;

    /** Chord recognition, and the chord labels it writes ("F#:min7": a root in sharps, a
        colon and a quality word) and key names ("Bb minor": a tonic, a blank, "major" or
        "minor") turned into what a musician reads and hears. The name functions are pure and
        safe on any thread, so the chord row may call them while painting. */
    struct ChordRecognizer
    {
        /** The chords environment and the chord model are on disk. */
        static bool isInstalled();

        /** The embedded chord script. */
        static juce::String getScript();

        /** The chords of the range, from the chord script run in the chords environment on a
            16-bit mono copy (temporary files removed on every path; the script killed on
            cancel). None on failure (error set) or cancel (error empty); an empty list when the
            range is empty. Blocks its worker thread. */
        static std::optional<std::vector<Annotation>> recognise (const EditList& audio, juce::Range<juce::int64> range,
                                                                 const ProgressCallback& progress, juce::String& error);

        /** The script's JSON answer as chords at offset + seconds × rate, "N" and "X" dropped,
            repeats merged. */
        static std::vector<Annotation> parse (const juce::var& json, double sampleRate, juce::int64 offset);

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
