#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    class Document;
    class EditList;

    /** Finds the tempo of a stretch of audio from the regularity of its onsets. Static
        functions without state; any thread. */
    class TempoEstimator
    {
    public:
        /** Estimates the tempo of the selection, or of the whole document, from at most its first
            60 seconds, and sets it (rounded to a tenth, the first beat at the range's start) when
            one is found. Returns whether one was. It reads the audio before it returns. */
        static bool analyze (Document& document);

        /** The tempo of the range in beats per minute (40 to 240), or none when the range holds
            no steady beat or is shorter than a few beats. */
        static std::optional<double> estimate (const EditList& editList, juce::Range<juce::int64> range);
    };
}
