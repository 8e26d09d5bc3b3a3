/*
 * Checks how the level meter rises, falls, holds its peak and lights its clip mark, and how the
 * recording waveform picks its time span and draws. The meter runs on a clock the test sets by
 * hand, so pauses of seconds or a minute are exact and cost no waiting. Levels are pushed as peak
 * and RMS pairs and read back as fractions of the bar. The waveform gets its points and markers
 * directly and is judged by the pixels of a snapshot.
 */
#include "controls/LevelMeter.h"
#include "controls/RecordingWaveform.h"

#include "CommandsFixture.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A meter on a clock the test moves. */
        struct ClockedMeter
        {
            ClockedMeter()
            {
                // The meter's clock reads this object through its address, so the object has to
                // stay where it was built.
                meter.clock = [this] { return now; };
                meter.setSize (400, 12);
            }

            // Moves the clock first, so the meter sees exactly this many milliseconds since the
            // push before.
            void pushAfter (double ms, float peak, float rms)
            {
                now += ms;
                meter.push (peak, rms);
            }

            double now = 1000.0;
            LevelMeter meter;
        };
    }

    TEST (LevelMeter, BallisticsFollowTheElapsedTime)
    {
        ClockedMeter m;
        // The first push counts 1/30 s: with 1 ms rise the bar all but reaches the level.
        m.meter.push (0.5f, 0.5f);
        EXPECT_NEAR (m.meter.getPeakFraction(), m.meter.toFraction (0.5f), 1e-6);
        // A level of 0.5 is -6.0206 dB, about 0.937 of a 96 dB bar. Silence and levels above full
        // scale are held to the ends, 0 and 1.
        EXPECT_NEAR (m.meter.toFraction (0.5f), 1.0f - 6.0206f / 96.0f, 1e-4);
        EXPECT_EQ (m.meter.toFraction (0.0f), 0.0f);
        EXPECT_EQ (m.meter.toFraction (2.0f), 1.0f);

        // At -96 dB and 60 dB/s, pushes 1/60 s apart fall 1/96 each.
        const auto start = m.meter.getPeakFraction();
        for (int i = 1; i <= 5; ++i)
        {
            m.pushAfter (1000.0 / 60.0, 0.0f, 0.0f);
            EXPECT_NEAR (m.meter.getPeakFraction(), start - (float) i / 96.0f, 1e-5);
            EXPECT_LE (m.meter.getRmsFraction(), m.meter.getPeakFraction());
        }

        // A long pause counts only half a second: 30 dB.
        const auto before = m.meter.getPeakFraction();
        // Uncapped, five seconds at 60 dB/s would be 300 dB and empty the bar. With the cap it
        // goes from about 0.885 to 0.573.
        m.pushAfter (5000.0, 0.0f, 0.0f);
        EXPECT_NEAR (m.meter.getPeakFraction(), std::max (before - 30.0f / 96.0f, 0.0f), 1e-5);
    }

    TEST (LevelMeter, HoldAndClipModes)
    {
        struct Case { int clipMode; double afterMs; bool lit; };
        // Mode 0 drops the light by the next push, mode 1 between 2.9 and 3.1 seconds, and mode 2
        // still has it after a minute.
        for (const auto& c : { Case { 0, 20, false }, Case { 1, 2900, true }, Case { 1, 3100, false },
                               Case { 2, 60000, true } })
        {
            SCOPED_TRACE (juce::String (c.clipMode) + " " + juce::String (c.afterMs));
            ClockedMeter m;
            m.meter.setSettings (1, c.clipMode, -96.0f);
            // Just under full scale already counts as clipped.
            m.meter.push (0.99999f, 0.5f);
            EXPECT_TRUE (m.meter.isClipped());
            m.pushAfter (c.afterMs, 0.1f, 0.1f);
            EXPECT_EQ (m.meter.isClipped(), c.lit);
        }

        // Peak hold 1 stays three seconds, then falls, never below the bar.
        ClockedMeter m;
        m.meter.push (1.0f, 0.5f);
        m.pushAfter (2900, 0.25f, 0.2f);
        EXPECT_FLOAT_EQ (m.meter.getHoldFraction(), 1.0f);
        // Ten seconds in all, well past the hold, so the mark has come down to rest on the bar at
        // 0.25, which is -12.04 dB or about 0.875 of the length.
        for (int i = 0; i < 200; ++i)
            m.pushAfter (50, 0.25f, 0.2f);
        EXPECT_NEAR (m.meter.getHoldFraction(), m.meter.getPeakFraction(), 1e-4);

        // A click clears both meters of a pair.
        juce::Component panel;
        ClockedMeter left, right;
        panel.addAndMakeVisible (left.meter);
        panel.addAndMakeVisible (right.meter);
        // With mode 2 the clip light does not time out, and the clock stands still from here on,
        // so only the click can clear it.
        left.meter.setSettings (2, 2, -96.0f);
        right.meter.setSettings (2, 2, -96.0f);
        left.meter.push (1.0f, 1.0f);
        right.meter.push (1.0f, 1.0f);
        // Only the left meter is clicked; the test ties the right one to it through their common
        // parent alone.
        left.meter.mouseDown (test::clickAt (left.meter, { 5.0f, 5.0f }));
        EXPECT_FALSE (left.meter.isClipped());
        EXPECT_FALSE (right.meter.isClipped());
        EXPECT_EQ (right.meter.getHoldFraction(), 0.0f);
    }

    TEST (RecordingWaveform, SpanDoublesAsTheRecordingGrows)
    {
        RecordingWaveform waveform;
        waveform.setSize (568, 160);
        waveform.sampleRate = 44100.0;
        EXPECT_EQ (waveform.getSpanText(), "0:30");

        // One point stands for 512 samples, so this is 2670 points or 31 seconds, just over the
        // first span of 30.
        const auto points = (size_t) (31.0 * 44100.0 / 512.0);
        for (size_t i = 0; i < points; ++i)
        {
            // Every 400th point is scaled by 1.5 instead of 0.5 to bring in samples beyond full
            // scale.
            const auto v = (float) std::sin ((double) i * 0.05) * (i % 400 == 0 ? 1.5f : 0.5f);
            waveform.points.push_back ({ -std::abs (v), -0.2f, std::abs (v), 0.2f });
        }
        EXPECT_EQ (waveform.getSpanText(), "1:00");

        waveform.numChannels = 2;
        // Marker positions are in samples: the start, 10 seconds and 20 seconds.
        waveform.markers = { 0, (juce::int64) (10.0 * 44100.0), (juce::int64) (20.0 * 44100.0) };
        const auto image = waveform.createComponentSnapshot (waveform.getLocalBounds(), true, 1.0f);
        test::savePicture (image, "recording-waveform.png");

        // Filled a little past half, nothing right of it but the background.
        const juce::Colour bar (0xff5f8cff);
        const auto barPixels = [&] (int x)
        {
            int n = 0;
            for (int y = 0; y < 160; ++y)
                n += test::closeTo (image.getPixelAt (x, y), bar, 8) ? 1 : 0;
            return n;
        };
        // 31 of 60 seconds across 568 pixels end near x 293, so 290 still has bars and 300 has
        // none.
        EXPECT_GT (barPixels (250), 4);
        EXPECT_GT (barPixels (290), 4);
        EXPECT_EQ (barPixels (300), 0);
        EXPECT_EQ (barPixels (400), 0);
        // Over-range samples stay inside their lane.
        for (int y = 0; y < 3; ++y)
            EXPECT_FALSE (test::closeTo (image.getPixelAt (100, y), bar, 40));
        // The first marker's flag sits at the plot's left edge.
        EXPECT_TRUE (test::closeTo (image.getPixelAt (2, 4), juce::Colour (0xffffc04d), 10));
    }
}
