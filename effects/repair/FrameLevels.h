#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    class EditList;

    /** The level of every 10 ms frame of a range (peak or RMS), the common input of finding
        sounds and finding tracks. A plain value. */
    struct FrameLevels
    {
        juce::Range<juce::int64> range;     // the measured samples [start, end)
        juce::int64 frameLength = 1;        // samples; the last frame may be shorter
        std::vector<float> levels;          // one per frame, dB, never below -150
        bool rms = false;                   // RMS levels when true, peak levels when false

        /** Measures the range (clamped to the list) frame by frame; a cancel gives an empty
            range, frame length 1 and no levels. */
        static FrameLevels measure (const EditList& list, juce::Range<juce::int64> range, bool rms,
                                    const ProgressCallback& progress);

        /** max(round(rate × 0.01), 1) samples. */
        static juce::int64 getFrameLength (double sampleRate);

        /** 10^(dB / 20), with -100 dB or less counting as 0. */
        static double toAmplitude (float decibels);
    };
}
