#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    class EditList;
    struct FrameLevels;

    /** Finds the tracks of a recording (an album side): stretches separated by long
        silences, with tracks that come out too short merged into a neighbour. Static
        functions without state. */
    class TrackFinder
    {
    public:
        struct Settings
        {
            float level = -50.0f;           // dB of the 10 ms RMS levels
            double silenceSeconds = 2.0;    // the silence that ends a track
            double shortestSeconds = 10.0;  // the shortest track
        };

        /** Measures RMS levels, then finds the tracks; nothing when cancelled. */
        static std::vector<juce::Range<juce::int64>> find (const EditList& list, juce::Range<juce::int64> range,
                                                           const Settings& settings, const ProgressCallback& progress);

        /** The tracks of measured levels, in order. */
        static std::vector<juce::Range<juce::int64>> find (const FrameLevels& levels, double sampleRate,
                                                           const Settings& settings);

        TrackFinder() = delete;
    };
}
