#pragma once

#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace varn
{
    class EditList;

    /** The measured description of one stretch of audio: whole-range figures, a track of
        10 ms frames, 1 s segments classed by content, and padded speech ranges. Once made
        it is an immutable value; readers on other threads share it through a shared
        pointer to const. Every dB figure computed from a power at or below 1e-15 is -144.
        The value lives below the processes so that the problem finder can read it; the
        analyser that measures it works above them. */
    struct ContentAnalysis
    {
        enum Kind : juce::int32 { silence = 0, speech = 1, music = 2, noise = 3 };
        enum Voice : juce::int32 { none = 0, lower = 1, higher = 2 };

        /** One 10 ms frame (zeroed until measured). */
        struct Frame
        {
            float level = 0.0f;      // mean square of the mono mix, dB
            float pitch = 0.0f;      // voice pitch in Hz, 0 when none was found
            std::array<float, 6> bands {};
                                     // dB: below 80 Hz, 80-250, 250-1k, 1k-4k, 4k-10k, from 10 kHz;
                                     // from the spectral window that ends at the frame's end
            float flatness = 0.0f;   // spectral flatness of 100 Hz to 8 kHz, 0..1
        };

        /** One second (100 frames) of the range and what it holds. */
        struct Segment
        {
            juce::Range<juce::int64> range;
            Kind kind = silence;
        };

        //==============================================================================
        juce::Range<juce::int64> range;      // the analysed range after clamping
        double sampleRate = 0.0;
        float peakDb = -144.0f;
        float rmsDb = -144.0f;               // mean square of all samples of all channels
        float crestDb = 0.0f;
        float integratedLufs = -144.0f;
        float maxShortTermLufs = -144.0f;
        float noiseFloorDb = -144.0f;
        float speechLevelDb = -144.0f;       // mean power of the active frames in speech ranges
        juce::int32 clipCount = 0;
        float dcOffset = 0.0f;
        std::vector<Frame> frames;
        std::vector<Segment> segments;
        std::vector<juce::Range<juce::int64>> speechRanges;   // sorted, sample positions
        float speechFraction = 0.0f, musicFraction = 0.0f, noiseFraction = 0.0f, silenceFraction = 0.0f;
        Kind dominantKind = silence;
        float pitchMedian = 0.0f, pitchLow = 0.0f, pitchHigh = 0.0f;
        Voice voice = none;
        std::array<float, 6> bandBalance {};
        float humFrequency = 0.0f;           // 50 or 60 when mains hum was found, else 0
        float humLevelDb = 0.0f;             // how far the hum stands above its neighbours
        double windowSeconds = 0.0;          // length of the spectral window behind the bands

        //==============================================================================
        /** The first sample of frame n: range start + round(n × 0.01 × sampleRate). */
        juce::int64 getFramePosition (size_t n) const;

        /** The silent segments joined where they touch, keeping those of at least minSeconds
            (one sample of rounding allowed). */
        std::vector<juce::Range<juce::int64>> getSilences (double minSeconds) const;

        /** The analysis of the range (clamped to the audio); none when cancelled. Built by
            the analysis library (analysis/), which alone measures. */
        static std::optional<ContentAnalysis> analyse (const EditList& audio, juce::Range<juce::int64> range,
                                                       const ProgressCallback& progress,
                                                       const juce::StringArray& channelNames);
    };
}
