#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    class EditList;

    /** Finds the tempo of a stretch of audio and where one of its beats falls, from a mel-band
        spectral-flux onset envelope: an autocorrelation weighted towards 120 BPM picks the
        period, a search on the beat grid the phase, and the audio itself the sample where the
        first strong onset starts. `refine` fits tempo and phase of a known beat more finely
        over a whole file. Static functions without state; any thread.
    */
    class TempoEstimator
    {
    public:
        /** A tempo and the sample position of one of its beats. */
        struct Beat
        {
            double tempo = 0.0;         // beats per minute
            juce::int64 position = 0;   // where one beat falls, in the edit list
        };

        /** The tempo and a beat of the range, from at most its first 60 seconds (the helper
            program first, then the own finder): the tempo rounded to a tenth and a beat
            position in the edit list. The helper's share of the work reports through progress
            (false cancels); none when nothing was found or on cancel. Any thread. */
        static std::optional<Beat> guess (const EditList& editList, juce::Range<juce::int64> range,
                                          const ProgressCallback& progress);

        /** The tempo of `findBeat`, or none. */
        static std::optional<double> estimate (const EditList& editList, juce::Range<juce::int64> range);

        /** Tempo (40 to 240 BPM) and a beat near the first strong onset; none for under 4 s or
            no steady beat, or on cancel (progress is only asked whether to go on). */
        static std::optional<Beat> findBeat (const EditList& editList, juce::Range<juce::int64> range,
                                             const ProgressCallback& progress = {});

        /** Tempo within 1.2 % and a phase within a quarter beat of `beat`, fitted over the whole
            range; the beat unchanged when the range holds under eight beats, and on cancel
            (which the caller tells by its progress). */
        static Beat refine (const EditList& editList, juce::Range<juce::int64> range, Beat beat,
                            const ProgressCallback& progress = {});

        /** The onset envelope: one spectral-flux value per hop, value i for the 2048-sample frame
            that starts at range start + i × hop; empty on cancel. */
        static std::vector<float> onsetStrength (const EditList& editList, juce::Range<juce::int64> range, int hop,
                                                 const ProgressCallback& progress = {});

        /** The analysis hop: round(rate × 0.0116), at least 1. */
        static int hopFor (double sampleRate);

        TempoEstimator() = delete;
    };
}
