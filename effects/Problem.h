#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** One defect found in a track's audio, as the problem finder reports it and the
        problem fixer, the waveform view, the annotation lanes and the inspector read it.
        A plain value. */
    struct Problem
    {
        enum Kind : juce::int32
        {
            plosive = 0,        // a low-frequency pop in speech
            sibilance = 1,      // a harsh S
            click = 2,
            damagedAudio = 3,   // samples held at one value, so that the signal is gone
            hum = 4             // mains hum
        };

        Kind kind = click;
        juce::Range<juce::int64> range;   // the samples [start, end) in the searched audio
        float level = 0.0f;               // dB: the figure of the description (0 for a click)
        std::vector<bool> channels;       // one flag per channel; empty means every channel
        float frequency = 0.0f;           // the mains frequency of a hum problem, else 0

        bool operator== (const Problem&) const = default;

        //==============================================================================
        /** The tooltip text of the problem. */
        juce::String describe() const;

        //==============================================================================
        // Texts of a kind; empty for a value outside the kinds. The name and the fix name
        // are fixed English (the name also forms settings keys), the others translated.
        static juce::String getName (Kind kind);
        static juce::String getLetter (Kind kind);
        static juce::String getPluralName (Kind kind);
        static juce::String getFixName (Kind kind);
        static juce::String getFixOneName (Kind kind);
        static juce::String getFixThisName (Kind kind);
        /** "Fix All " for every value that is not a click, damaged audio or hum. */
        static juce::String getFixAllPrefix (Kind kind);
        /** "3 clicks", "1 harsh S"; hum is just "Hum". */
        static juce::String describeCount (Kind kind, size_t count);
    };

    //==============================================================================
    /** The problem nearest to a position within maxDistance (0 inside a problem, 1 at its
        end), skipping hum; among equals the later one; null when none is within reach. */
    const Problem* findProblemAt (const std::vector<Problem>& problems, juce::int64 position, juce::int64 maxDistance);

    /** Which of the display columns of one channel the problems cover (hum skipped); a
        problem in view covers at least one column. */
    std::vector<bool> findProblemColumns (const std::vector<Problem>& problems, int channel, double firstSample,
                                          double samplesPerColumn, int columns);
}
