#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    class EditList;

    /** Runs the music-analysis helper program on a stretch of audio and turns its JSON answer
        into sample positions: tempo, beats, bars, section starts, the main key and key
        changes. `analyse` writes the range as a 16-bit WAV of at most two channels into a
        temporary file, runs the helper (no shell; killed on cancel or after five minutes),
        reads its JSON and deletes both files on every path. Static functions without state;
        `analyse` blocks the calling thread.
    */
    class SystemMusicAnalysis
    {
    public:
        struct Result
        {
            struct KeyChange
            {
                juce::int64 position = 0;
                juce::String name;
            };

            double bpm = 0.0;                   // 0 when absent
            std::vector<juce::int64> beats;     // positions relative to the analysed range, ascending
            std::vector<juce::int64> bars;
            std::vector<juce::int64> sections;
            juce::String key;                   // the main key, empty when absent
            std::vector<KeyChange> keys;        // in the helper's order
        };

        /** A steady tempo fitted to the beats, and the grid beat nearest the first bar. */
        struct Grid
        {
            double tempo = 0.0;
            juce::int64 anchor = 0;             // relative to the analysed range
        };

        /** VARN_MUSIC_HELPER when set, else "VarnMusicAnalysis" beside the running program. */
        static juce::File getHelper();

        /** The helper's answer for the range; none when the helper is missing, fails, is
            cancelled (progress runs 0 to 0.9125) or its answer holds neither beats nor sections.
            The helper writes tempo, beats and keys before it looks for the sections; `early`,
            when given, gets that first answer (no sections) on the calling thread as soon as
            it is seen, so that a caller can show it while the sections are still coming. */
        static std::optional<Result> analyse (const EditList& audio, juce::Range<juce::int64> range,
                                              const ProgressCallback& progress,
                                              const std::function<void (const Result&)>& early = {});

        /** The helper's JSON at the sample rate. */
        static std::optional<Result> parse (const juce::var& json, double sampleRate);

        /** The least-squares grid of at least 16 beats. */
        static std::optional<Grid> fitGrid (const Result& result, double sampleRate);

        /** Longest the helper may run. */
        static constexpr int timeLimitMs = 300000;

        SystemMusicAnalysis() = delete;
    };
}
