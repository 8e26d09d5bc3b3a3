#pragma once

#include "processing/analysis/SystemMusicAnalysis.h"
#include "document/Annotations.h"
#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    class EditList;

    /** The sections of a song and their names. Section regions are told from other regions by
        their names alone, so `kindOf` is what the editor, the analysis on open and the overview
        strip use to recognise them. Pure functions, safe on any thread (also while painting);
        `analyse` blocks its worker thread.

        The analysis works on the beat grid: a chroma, a timbre and a loudness per beat;
        boundaries on bar starts (the helper's section starts, or a segmentation of the bar
        self-similarity helped by lyric gaps and long repetitions); similar segments grouped
        and the groups named from their repetitions, loudness and lyrics. */
    class SongStructure
    {
    public:
        enum Kind
        {
            none = 0,
            intro = 1,
            verse = 2,
            preChorus = 3,
            chorus = 4,
            bridge = 5,
            instrumental = 6,
            outro = 7,
            section = 8     // a part without a musical role, named "Section " and a letter
        };

        /** One found section: [start, end) in samples, its similarity group, role and name. */
        struct Section
        {
            juce::int64 start = 0;
            juce::int64 end = 0;
            int group = 0;
            Kind kind = none;
            juce::String name;
        };

        /** What is known of the song before the analysis. */
        struct Settings
        {
            double tempo = 0.0;                                 // 0 or less: find it
            juce::int64 firstBeat = 0;                          // a beat, with a known tempo
            bool firstBeatIsDownbeat = true;                    // false: the bars start where the chords change
            int beatsPerBar = 4;
            const std::vector<Annotation>* transcriptWords = nullptr;
            const SystemMusicAnalysis::Result* system = nullptr;   // the helper's answer for the range
        };

        /** The sections covering the range without gaps, in order; empty for under ten seconds,
            no beat grid, under eight bars, over `maxBeats` beats, or a cancel. Progress runs to
            0.8 while reading, 0.9 after the beat similarity and 1.0 at the end. */
        static std::vector<Section> analyse (const EditList& audio, juce::Range<juce::int64> range,
                                             const Settings& settings, const ProgressCallback& progress);

        /** The longest grid analysed: the beat matrices grow with its square (64 MB each here). */
        static constexpr int maxBeats = 4096;

        /** "Intro" … "Section"; empty for none and for any value outside the kinds. */
        static juce::String getName (int kind);

        /** The kind a marker or region name names, ignoring case, the blanks around it and a
            trailing number ("Chorus 2", "verse 12"); none when it names none ("Section 3",
            "Take 1"). */
        static Kind kindOf (const juce::String& name);

        SongStructure() = delete;
    };
}
