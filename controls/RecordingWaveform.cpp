/*
 * Draws a growing recording as one vertical bar per pixel column. paint() first brings the block
 * summaries up to date, then maps each column to a range of points through getSpan() and has
 * rangeOf() find its extremes from blocks and single points. Finished blocks are not worked out
 * again, so a change to points already summarised would not show.
 */
#include "controls/RecordingWaveform.h"

namespace varn
{
    RecordingWaveform::RecordingWaveform()
    {
        // Neither the strip nor its children take clicks; they go to whatever lies beneath.
        setInterceptsMouseClicks (false, false);
    }

    double RecordingWaveform::getSpan() const
    {
        const auto covered = (double) points.size() * samplesPerPoint;
        auto span = sampleRate * 30.0;
        // At 48 kHz the first span is 1,440,000 samples: 2812 points fit and the 2813th doubles it
        // to a minute. The test for a positive span ends the loop at a sample rate of 0, where
        // doubling would get nowhere.
        while (span > 0 && span < covered)
            span *= 2.0;
        return span;
    }

    juce::String RecordingWaveform::getSpanText() const
    {
        const auto seconds = sampleRate > 0 ? juce::roundToInt (getSpan() / sampleRate) : 0;
        return juce::String::formatted ("%d:%02d", seconds / 60, seconds % 60);
    }

    void RecordingWaveform::updateBlocks() const
    {
        // Fewer points than the blocks cover means the owner has cleared them, so the summaries
        // start over.
        if (points.size() < blocks.size() * pointsPerBlock)
            blocks.clear();
        // Resumes after the last block and takes whole runs only: 200 points make three blocks,
        // and the last eight wait until their run is full.
        for (auto start = blocks.size() * pointsPerBlock; start + pointsPerBlock <= points.size(); start += pointsPerBlock)
        {
            Recorder::OverviewPoint block { 1.0f, 1.0f, -1.0f, -1.0f };
            for (auto p = start; p < start + pointsPerBlock; ++p)
            {
                block.min0 = std::min (block.min0, points[p].min0);
                block.min1 = std::min (block.min1, points[p].min1);
                block.max0 = std::max (block.max0, points[p].max0);
                block.max1 = std::max (block.max1, points[p].max1);
            }
            blocks.push_back (block);
        }
    }

    void RecordingWaveform::rangeOf (size_t first, size_t last, int channel, float& lo, float& hi) const
    {
        const auto take = [channel, &lo, &hi] (const Recorder::OverviewPoint& point)
        {
            lo = std::min (lo, channel == 0 ? point.min0 : point.min1);
            hi = std::max (hi, channel == 0 ? point.max0 : point.max1);
        };
        // Single points up to a block boundary, then whole blocks, then the rest. For points 50 to
        // 299 that is 50 to 63, blocks 1 to 3 and 256 to 299. lo and hi are only widened, so the
        // caller sets their start.
        auto p = first;
        for (; p < last && p % pointsPerBlock != 0; ++p)
            take (points[p]);
        for (; p + pointsPerBlock <= last && p / pointsPerBlock < blocks.size(); p += pointsPerBlock)
            take (blocks[p / pointsPerBlock]);
        for (; p < last; ++p)
            take (points[p]);
    }

    void RecordingWaveform::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (bounds, 3.0f);
        g.setColour (juce::Colour (0xff3a3e46));
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);

        const auto plotLeft = x + 1.0f, plotWidth = w - 2.0f, plotTop = y + 3.0f;
        const auto plotHeight = std::max (h - 6.0f, 0.0f);
        const auto laneHeight = numChannels >= 2 ? plotHeight / 2.0f : plotHeight;
        const auto halfHeight = laneHeight * 0.5f - 1.0f;
        const auto span = getSpan();
        const auto pointsPerPixel = plotWidth > 0 ? (span / samplesPerPoint) / plotWidth : 0.0;
        const auto count = points.size();
        const auto columns = (int) std::ceil (plotWidth);
        // Has to come before the lanes are drawn, since rangeOf() reads the blocks.
        updateBlocks();

        for (int lane = 0; lane < std::min (std::max (numChannels, 1), 2); ++lane)
        {
            const auto centre = plotTop + laneHeight * ((float) lane + 0.5f);
            g.setColour (juce::Colour (0xff1f3fa8).withAlpha (0.5f));
            g.fillRect (plotLeft, std::floor (centre), plotWidth, 1.0f);

            g.setColour (juce::Colour (0xff5f8cff));
            for (int i = 0; i < columns; ++i)
            {
                const auto first = (size_t) (pointsPerPixel * i);
                // Columns past the end of the recording stay blank.
                if (first >= count)
                    break;
                // The extra point gives each column at least one, even with fewer points than
                // pixels. At 4.6875 points per pixel, column 1 reads points 4 to 9.
                const auto last = std::min ((size_t) (pointsPerPixel * (i + 1)) + 1, count);
                // Starts inverted, so the first point within full scale sets both ends.
                float lo = 1.0f, hi = -1.0f;
                rangeOf (first, last, lane, lo, hi);
                const auto top = centre - halfHeight * juce::jlimit (-1.0f, 1.0f, hi);
                const auto bottom = centre - halfHeight * juce::jlimit (-1.0f, 1.0f, lo);
                // At least one pixel high, so silence still shows as a line.
                g.fillRect (plotLeft + (float) i, top, 1.0f, std::max (bottom - top, 1.0f));
            }
        }

        g.setFont (juce::Font (10.0f, juce::Font::bold));
        for (size_t n = 0; n < markers.size(); ++n)
        {
            // In a span of 30 s, a marker at 15 s lands in the middle and moves to a quarter when
            // the span doubles.
            const auto mx = plotLeft + (float) ((double) markers[n] / span) * plotWidth;
            g.setColour (juce::Colour (0xffffc04d));
            g.fillRect (mx, plotTop, 1.0f, plotHeight);
            const juce::Rectangle<float> flag (mx, plotTop, 16.0f, 12.0f);
            g.fillRect (flag);
            g.setColour (juce::Colours::black);
            g.drawText (juce::String ((int) n + 1), flag, juce::Justification::centred, false);
        }

        g.setFont (juce::Font (10.0f));
        g.setColour (juce::Colour (0xff9aa4af));
        g.drawText (getSpanText(), juce::Rectangle<float> (x + 5.0f, y + 2.0f, w - 10.0f, h - 4.0f), juce::Justification::topRight, false);
    }
}
