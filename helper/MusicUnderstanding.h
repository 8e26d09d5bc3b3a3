#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    /** What an analysis is asked for. */
    enum class AnalysisType
    {
        rhythm,
        structure,
        key
    };

    /** A stretch of the analysed audio, in seconds from its start. */
    struct TimeRange
    {
        double start = 0.0;
        double duration = 0.0;
    };

    /** A key: the tonic's raw name ("c", "fSharp", "bFlat") and the mode. */
    struct KeySignature
    {
        enum class Mode
        {
            major,
            minor
        };

        juce::String tonic;
        Mode mode = Mode::major;

        /** The tonic of pitch class 0 (C) to 11 (B) in the usual spelling of its mode. */
        static KeySignature fromPitchClass (int pitchClass, Mode mode);
    };

    /** One stretch of the audio that stays in one key. */
    struct KeyRange
    {
        TimeRange range;
        KeySignature value;
    };

    /** Tempo, beats and bar starts in seconds; no tempo when none could be found. */
    struct RhythmResult
    {
        std::optional<float> beatsPerMinute;
        std::vector<double> beats;
        std::vector<double> bars;
    };

    /** The sections of the audio, in order. */
    struct StructureResult
    {
        std::vector<TimeRange> sections;
    };

    /** The keys of the audio, one range per stretch in one key. */
    struct KeyResult
    {
        std::vector<KeyRange> ranges;
        std::optional<KeySignature> overall;    // the key of the whole, from all its sounding frames
    };

    /** What one analysis found; each part is present when it was asked for. */
    struct MusicAnalysisResult
    {
        std::optional<RhythmResult> rhythm;
        std::optional<StructureResult> structure;
        std::optional<KeyResult> key;
    };
}
