/*
 * Turns linear levels into bar positions that rise and fall with time, and draws them beside a
 * clip lamp. Positions are fractions of the bar's length, 0 at the floor and 1 at 0 dB. push()
 * moves them by the time elapsed and repaints the stretch that changed; paint() just reads them.
 * Both work out the bar's length from the same lamp and gap widths, and these must stay equal or
 * the repainted stretch would miss what moved.
 */
#include "controls/LevelMeter.h"

#include <cmath>

namespace varn
{
    void LevelMeter::setSettings (int newPeakHold, int newClipHold, float newFloor)
    {
        if (newPeakHold == peakHoldMode && newClipHold == clipHoldMode && newFloor == floor)
            return;
        peakHoldMode = newPeakHold;
        clipHoldMode = newClipHold;
        // Has to be negative: toFraction() divides by it and push() by its negation.
        floor = newFloor;
        repaint();
    }

    void LevelMeter::setBallistics (float riseMs, float fallDbPerSecond, float averageMs)
    {
        // Both times are divisors in push(), so they are kept above zero: at least 0.1 ms here and
        // 10 ms for the average.
        riseTime = std::max (riseMs * 0.001f, 0.0001f);
        fallRate = fallDbPerSecond;
        averagingTime = std::max ((double) averageMs * 0.001, 0.01);
    }

    double LevelMeter::nowMs() const
    {
        return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
    }

    float LevelMeter::toFraction (float level) const
    {
        if (level <= 0.0f)
            return 0.0f;
        // With a floor of -96, a level of 0.5 is about -6 dB and gives 1 - 6/96, or 0.94. Levels
        // below the floor give 0 and those above full scale give 1.
        return juce::jlimit (0.0f, 1.0f, 1.0f - std::max (20.0f * std::log10 (level), floor) / floor);
    }

    void LevelMeter::push (float peak, float rms)
    {
        const auto oldPeak = peakFraction, oldRms = rmsFraction, oldHold = holdFraction;
        const auto wasClipped = clipped;

        const auto milliseconds = nowMs();
        const auto now = milliseconds * 0.001;
        // The first push has no predecessor and counts as a thirtieth of a second. Later gaps are
        // limited, so a clock stepping back can't reverse the motion and a long pause moves the
        // bars by half a second at most.
        const auto dt = lastPushTime <= 0 ? 1.0 / 30.0 : juce::jlimit (0.0, 0.5, now - lastPushTime);
        lastPushTime = now;

        // The fall in decibels as a fraction of the scale: 60 dB/s over 1/30 s is 2 dB, or 0.021
        // of 96.
        const auto step = (float) (fallRate * dt / -floor);
        // The exponential makes the rise depend on elapsed time, not on how often push() is
        // called.
        const auto k = 1.0f - std::exp ((float) -dt / riseTime);
        const auto follow = [step, k] (float& fraction, float target)
        {
            if (target >= fraction)
                fraction += (target - fraction) * k;
            else
                fraction = std::max (target, fraction - step);
        };

        const auto p = toFraction (peak);
        follow (peakFraction, p);

        // A push of two zeros leaves the average as it was. The RMS bar still drops then, because
        // the falling peak bar caps its target.
        if (peak > 0.0f || rms > 0.0f)
            meanSquare += ((double) rms * rms - meanSquare) * (1.0 - std::exp (-dt / averagingTime));
        follow (rmsFraction, std::min (peakFraction, toFraction ((float) std::sqrt (meanSquare))));

        // Goes through a 64-bit integer because the clock may exceed 32 bits. The stamps wrap, but
        // unsigned subtraction still gives the right elapsed time across a wrap.
        const auto ms = (juce::uint32) (juce::int64) milliseconds;
        if (peakHoldMode == 0)
            holdFraction = peakFraction;
        else if (p >= holdFraction)
        {
            // Takes the new peak itself, not the smoothed bar, so the mark can stand ahead of a
            // bar still rising. An equal peak restarts the three seconds.
            holdFraction = p;
            holdTimeStamp = ms;
        }
        else if (peakHoldMode == 1 && ms - holdTimeStamp > 3000)
        {
            // Falls at the bar's rate and stops on it. In mode 2 no branch lowers the mark, so it
            // stays until resetClip().
            holdFraction = std::max (holdFraction - step, peakFraction);
        }

        if (peak >= 0.99999f)
        {
            clipped = true;
            clipTimeStamp = ms;
        }
        else if (clipped && (clipHoldMode == 0 || (clipHoldMode == 1 && ms - clipTimeStamp > 3000)))
        {
            clipped = false;
        }

        const auto width = (float) getWidth();
        const auto moved = [width] (float a, float b) { return std::abs (a - b) * width >= 0.25f; };
        if (clipped != wasClipped)
        {
            // The lamp lies outside the bar, so the stretch worked out below would not cover it.
            repaint();
            return;
        }
        // Only the stretch between each edge's old and new place changes (the hold mark is two
        // pixels wide): a wide meter moving a little repaints a little.
        const auto length = std::max (0.0f, width - std::min (width, 16.0f) - std::min (width - std::min (width, 16.0f), 2.0f));
        juce::Range<float> dirty;
        const auto add = [&] (float a, float b, float margin)
        {
            if (! moved (a, b))
                return;
            // At a width of 200 the length is 182: a peak going from 0.5 to 0.6 marks 89 to 111.2,
            // repainted as 89 to 112.
            const juce::Range<float> span (std::min (a, b) * length - margin, std::max (a, b) * length + margin);
            dirty = dirty.isEmpty() ? span : dirty.getUnionWith (span);
        };
        add (peakFraction, oldPeak, 2.0f);
        add (rmsFraction, oldRms, 2.0f);
        add (holdFraction, oldHold, 3.0f);
        if (! dirty.isEmpty())
        {
            const auto from = std::max (0, (int) std::floor (dirty.getStart()));
            repaint (from, 0, std::min (getWidth(), (int) std::ceil (dirty.getEnd())) - from, getHeight());
        }
    }

    void LevelMeter::resetClip()
    {
        clipped = false;
        // The next push finds its peak at or above zero and sets the mark afresh.
        holdFraction = 0;
        repaint();
    }

    void LevelMeter::mouseDown (const juce::MouseEvent&)
    {
        // Both channels of a pair reset together.
        auto* parent = getParentComponent();
        if (parent == nullptr)
        {
            resetClip();
            return;
        }
        for (auto* child : parent->getChildren())
            if (auto* meter = dynamic_cast<LevelMeter*> (child))
                meter->resetClip();
    }

    void LevelMeter::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        const auto lamp = std::min (w, 16.0f);
        // Narrow meters give up the bar first: at a width of 17 the lamp takes 16, the gap 1 and
        // the bar nothing.
        const auto gap = std::min (w - lamp, 2.0f);
        const auto length = w - lamp - gap;

        g.setColour (juce::Colours::black);
        g.fillRect (x, y, length, h);

        if (length > 0)
        {
            // The meter moves many times a second: its colour bar is drawn once per size and
            // copied in, not shaded pixel by pixel every time.
            const int stripWidth = (int) std::ceil (length), stripHeight = std::max (1, (int) std::ceil (h));
            if (strip.getWidth() != stripWidth || strip.getHeight() != stripHeight)
            {
                strip = juce::Image (juce::Image::ARGB, stripWidth, stripHeight, true);
                juce::Graphics sg (strip);
                juce::ColourGradient gradient (juce::Colour (0xff35c759), 0, 0, juce::Colour (0xffff8a24), length, 0, false);
                gradient.addColour (0.72, juce::Colour (0xffffe14a));
                sg.setGradientFill (gradient);
                sg.fillRect (0.0f, 0.0f, length, (float) stripHeight);
            }
            const auto part = [&] (float fraction, float opacity)
            {
                const int covered = juce::jlimit (0, stripWidth, (int) std::lround (length * fraction));
                if (covered <= 0)
                    return;
                g.setOpacity (opacity);
                // Source and target have the same size, so the strip is cropped, not squeezed, and
                // a colour stands for the same level however long the bar is.
                g.drawImage (strip, (int) x, (int) y, covered, stripHeight, 0, 0, covered, stripHeight);
            };
            part (peakFraction, 0.45f);
            part (rmsFraction, 1.0f);
            g.setOpacity (1.0f);

            g.setColour (juce::Colours::white.withAlpha (0.8f));
            // The mark is centred on its position, except near zero, where it is held at the left
            // edge.
            g.fillRect (std::max (length * holdFraction - 1.0f, 0.0f), 0.0f, 2.0f, h);
        }

        const juce::Rectangle<float> lampArea (x + w - lamp + 2.0f, y, std::max (lamp - 4.0f, 0.0f), std::max (h, 0.0f));
        g.setColour (clipped ? juce::Colour (0xffff2a2a) : juce::Colour (0xff3a0d0d));
        g.fillRoundedRectangle (lampArea, 2.0f);
        if (clipped)
        {
            g.setColour (juce::Colour (0x80ff4040));
            g.drawRoundedRectangle (lampArea.expanded (1.0f), 2.0f, 1.0f);
        }
    }
}
