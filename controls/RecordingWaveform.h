#pragma once

#include "audio/Recorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace varn
{
    /** The Record window's live overview: min/max bars of the recording in one or two lanes,
        the markers dropped so far with their numbers, and the span shown (30 s, doubling as
        the recording outgrows it). It only draws; the owner fills the members and repaints.
        The cost of a paint follows the strip's width, not the recording's length.
    */
    class RecordingWaveform : public juce::Component
    {
    public:
        RecordingWaveform();

        /** 512 samples each; the owner only appends to them or clears them. */
        std::vector<Recorder::OverviewPoint> points;
        std::vector<juce::int64> markers;               // samples from the start
        int numChannels = 1;
        double sampleRate = 48000.0;

        /** The span shown, in samples. */
        double getSpan() const;
        /** "0:30", "1:00" … */
        juce::String getSpanText() const;

        void paint (juce::Graphics&) override;

        static constexpr int samplesPerPoint = 512;

    private:
        /** The lowest and highest of points [first, last) in one channel. */
        void rangeOf (size_t first, size_t last, int channel, float& lo, float& hi) const;
        void updateBlocks() const;

        // Min/max of each whole run of `pointsPerBlock` points, kept up with the points as
        // they grow, so a long recording's columns read blocks rather than every point.
        static constexpr size_t pointsPerBlock = 64;
        mutable std::vector<Recorder::OverviewPoint> blocks;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingWaveform)
    };
}
