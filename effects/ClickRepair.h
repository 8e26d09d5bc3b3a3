#pragma once

#include "document/AudioPatch.h"
#include "document/Progress.h"

#include <optional>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** Finds clicks in an edit list and repairs them. A repair replaces a click's samples,
        channel by channel, by what an autoregressive model of the audio on both sides
        predicts best (least-squares interpolation, order up to 32). Static functions
        without state; any thread, the progress callback on the caller's thread. Every
        finder returns clicks sorted by start, and nothing when cancelled. */
    class ClickRepair
    {
    public:
        /** A click: the samples to replace and which channels hold it (one flag per
            channel; the finders always size it to the channel count). */
        struct Click
        {
            juce::Range<juce::int64> range;
            std::vector<bool> channels;

            bool operator== (const Click&) const = default;
        };

        struct Settings
        {
            float sensitivity = 5.0f;   // 1 (fewest clicks) to 10 (most); clamped
            double maxLengthMs = 1.0;   // the longest click
        };

        /** The longest selection, in ms, that the script language repairs as one click. */
        static constexpr double maxSelectionMs = 20.0;

        //==============================================================================
        /** One patch per click, in the order of the clicks, in one new scratch workspace;
            no value on failure (with the error) or cancel (error empty). A click with no
            channel flags is repaired in every channel. */
        static std::optional<std::vector<AudioPatch>> repair (const EditList& list, const std::vector<Click>& clicks,
                                                              ScratchSpace& scratch, const ProgressCallback& progress,
                                                              juce::String& error);

        /** Repairs, in a buffer whose first sample is at bufferStart, each click whose whole
            context (max(512, 4 × its length) samples either side) lies inside the buffer;
            the others stay as they are. An empty flag vector means every channel. */
        static void repairInPlace (juce::AudioBuffer<float>& buffer, juce::int64 bufferStart,
                                   const std::vector<Click>& clicks);

        //==============================================================================
        /** The general detector: per channel, each sample predicted from the 32 before it,
            samples whose error stands far above the block's typical error flagged, and the
            model refined with the flagged samples bridged. Nothing in under 128 samples. */
        static std::vector<Click> find (const EditList& list, juce::Range<juce::int64> range,
                                        const Settings& settings, const ProgressCallback& progress);

        /** Follows each channel with a five-tap adaptive predictor and reports short bursts
            (up to 2 ms) of error above the slowly tracked error level by thresholdDb. */
        static std::vector<Click> findCrackle (const EditList& list, juce::Range<juce::int64> range,
                                               float thresholdDb, const ProgressCallback& progress);

        /** The conservative detector of the problem finder: candidates of both detectors
            kept only where they stand out clearly from their surroundings in some channel,
            are not clipping, not the onset of a louder sound and not a cut to or from
            silence. */
        static std::vector<Click> findObvious (const EditList& list, juce::Range<juce::int64> range,
                                               const ProgressCallback& progress);

        /** Whether the 5 to 25 ms after the range are more than 6 dB louder than the 20 to
            1 ms before it, both in level and in the level of the sample differences. */
        static bool isOnset (const EditList& list, juce::Range<juce::int64> range);

        /** Whether exactly one of the milliseconds either side of the range is silent in
            the named channels (every channel when none is named). */
        static bool isCutToSilence (const EditList& list, juce::Range<juce::int64> range,
                                    const std::vector<bool>& channels);

        ClickRepair() = delete;
    };
}
