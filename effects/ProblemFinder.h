#pragma once

#include "document/Progress.h"
#include "effects/Problem.h"

namespace varn
{
    class EditList;
    struct ContentAnalysis;

    /** Finds the problems of a track: plosives, harsh S's and hum read off a finished
        content analysis, clicks and damaged audio found in the samples. Static functions
        without state, re-entrant; the progress callback runs on the caller's thread, and
        a cancel gives an empty result (callers tell it from "nothing found" themselves). */
    class ProblemFinder
    {
    public:
        /** Plosives and harsh S's, sorted by start; with speechOnly only inside speech. */
        static std::vector<Problem> find (const ContentAnalysis& analysis, bool speechOnly,
                                          const ProgressCallback& progress = {});

        /** Low-frequency pops that stand out over the voice's usual lows, in frame order. */
        static std::vector<Problem> findPlosives (const ContentAnalysis& analysis, bool speechOnly,
                                                  const ProgressCallback& progress = {});

        /** Unvoiced stretches of 2 to 50 frames whose highs stand over the voice. */
        static std::vector<Problem> findSibilance (const ContentAnalysis& analysis, bool speechOnly,
                                                   const ProgressCallback& progress = {});

        /** At most one hum problem over the range, when the analysis found mains hum. */
        static std::vector<Problem> findHum (const ContentAnalysis& analysis, juce::Range<juce::int64> range);

        /** The clicks of ClickRepair::findObvious, in the order found. */
        static std::vector<Problem> findClicks (const EditList& list, juce::Range<juce::int64> range,
                                                const ProgressCallback& progress);

        /** Stretches of at least 20 ms in which a channel keeps one exact value of at
            least 0.01 in size. */
        static std::vector<Problem> findDamaged (const EditList& list, juce::Range<juce::int64> range,
                                                 const ProgressCallback& progress);

        /** The clicks and damaged stretches of the range, merged; a click inside (or touching)
            a damaged stretch is part of that damage, not a click of its own. */
        static std::vector<Problem> findClicksAndDamage (const EditList& list, juce::Range<juce::int64> range,
                                                         const ProgressCallback& progress);

        /** Whether the analysis lets the finder look for that kind at all: plosives, harsh S's
            and hum are read off its frames, so an analysis that measured none of a range that
            has any (content analysis is not available) cannot tell that there are none. */
        static bool canLookFor (Problem::Kind kind, const ContentAnalysis& analysis);

        /** Appends more and stable-sorts by start, so earlier entries win ties. */
        static void merge (std::vector<Problem>& into, const std::vector<Problem>& more);

        ProblemFinder() = delete;
    };
}
