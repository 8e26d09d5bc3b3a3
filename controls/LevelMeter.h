#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** The horizontal level meter of one channel: a peak bar and an RMS bar on a dB scale from
        the floor to 0 dBFS, a peak hold marker and a clip lamp. The owner pushes the peak and
        RMS since the last push regularly; the meter applies its ballistics and repaints only
        when something visible moved. A click clears the marks of every meter beside it.
        Message thread only.
    */
    class LevelMeter : public juce::Component
    {
    public:
        LevelMeter() = default;

        /** Peak hold 0 none, 1 three seconds then fall, 2 until reset; clip hold 0 only while
            clipping, 1 three seconds, 2 until reset; floor in dB. Repaints on a change only. */
        void setSettings (int peakHoldMode, int clipHoldMode, float floorDb);
        void setBallistics (float riseMs, float fallDbPerSecond, float averageMs);

        /** One update from the linear peak and RMS of the audio since the previous push. */
        void push (float peak, float rms);

        float toFraction (float level) const;
        void resetClip();

        float getPeakFraction() const noexcept     { return peakFraction; }
        float getRmsFraction() const noexcept      { return rmsFraction; }
        float getHoldFraction() const noexcept     { return holdFraction; }
        bool isClipped() const noexcept            { return clipped; }

        /** Test seam: the millisecond clock the ballistics and holds read (high resolution). */
        std::function<double()> clock;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        double nowMs() const;

        float peakFraction = 0, rmsFraction = 0, holdFraction = 0;
        juce::Image strip;   // the colour bar at the meter's size
        float riseTime = 0.001f;
        float fallRate = 60.0f;
        double averagingTime = 0.1;
        double meanSquare = 0;
        double lastPushTime = 0;
        juce::uint32 holdTimeStamp = 0;
        bool clipped = false;
        juce::uint32 clipTimeStamp = 0;
        int peakHoldMode = 1, clipHoldMode = 1;
        float floor = -96.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
    };
}
