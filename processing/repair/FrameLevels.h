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

        /** One sample of a frame where the frame's running peak (the loudest channel's
            magnitude) grows: the first sample reaching any level up to value is the first
            rise whose value reaches it. */
        struct Rise
        {
            juce::uint16 offset = 0;        // in the frame
            bool gapBefore = false;         // rises were left out just before this one
            float value = 0.0f;
        };

        /** Peak measurements keep, for each frame louder than the one before it (the only
            frames a sound can begin on), its rises above just under the previous frame's
            peak (riseFloor): a sound's first sample is then found without reading the audio
            again. All of a frame's rises are kept while the rises of the whole measurement
            stay within risesPerFrame a frame on average, else an even choice of maxRises
            (the first and the last among them), and the samples between two kept rises are
            read when a level falls between them. riseStarts has one entry per frame and one
            more (frame i's rises are rises[riseStarts[i] .. riseStarts[i + 1]]); both stay
            empty for RMS levels or hand-made levels. */
        std::vector<juce::uint32> riseStarts;
        std::vector<Rise> rises;
        static constexpr int maxRises = 16;
        static constexpr int risesPerFrame = 8;

        /** Rises at or under this amplitude were left out of frame i (when its first kept
            rise has gapBefore): a little under the previous frame's level. */
        double riseFloor (size_t frame) const;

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
