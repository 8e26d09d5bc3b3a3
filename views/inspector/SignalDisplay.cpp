/*
 * Draws live views of the sound that a SignalTap records: spectrum, rolling spectrogram, waveform,
 * phase figure, balance and level histories, and meters. A timer drives it: each tick checks
 * visibility and silence, lets the analyser read the tap, raises the held maxima and asks for a
 * repaint, and the paint methods then work from the analyser's results. The timer's rate is state
 * too: fast while there is sound, slow or stopped at rest, with wake() to start it again.
 * paintView draws no view until the analyser has a sample rate and a transform size, because the
 * views divide by them. The phase figure and the spectrogram keep their images between frames.
 */
#include "views/inspector/SignalDisplay.h"

#include "audio/SignalTap.h"
#include "document/Localization.h"
#include "platform/gui/OnScreen.h"

#include <cstring>

namespace varn
{
    namespace
    {
        const juce::Colour background { 0xff0d1012 }, grid { 0x24ffffff }, label { 0x99ffffff };
        const juce::Colour faint = juce::Colour (0xffd0d4da).withAlpha (0.45f);
        const juce::Colour channelColour[2] { juce::Colour (0xff00ff00), juce::Colour (0xffff3030) };
        const juce::Colour keyColours[4] { juce::Colour (0xff00520f), juce::Colour (0xff50ef10), juce::Colour (0xffffff18),
                                           juce::Colour (0xffff0000) };
        // The bottom of the level scale, to which a click returns the held maxima. The power and
        // level views map the same -96 dB to zero height or length.
        constexpr float floorDb = -96.0f;

        // The spectrogram's colour of each level, from black through the key colours, worked
        // out once rather than for every pixel of every frame.
        constexpr int heatSteps = 1024;
        // The table is built on the first call and shared by every display from then on.
        const std::vector<juce::PixelARGB>& heat()
        {
            static const auto table = []
            {
                std::vector<juce::PixelARGB> colours ((size_t) heatSteps);
                for (int s = 0; s < heatSteps; ++s)
                {
                    // Steps 0 to 1023 are spread over levels 0 to 4, one unit for each blend
                    // between neighbouring colours. Step 512 gives about 2.002, so k is 2 and the
                    // colour has barely left keyColours[1] on its way to keyColours[2].
                    const auto level = (float) s / (float) (heatSteps - 1) * 4.0f;
                    juce::Colour colour;
                    if (level < 1.0f)
                        colour = juce::Colours::black.interpolatedWith (keyColours[0], level);
                    else
                    {
                        // The last step has a level of exactly 4, which would index past the four
                        // key colours. Held at 3, it blends with a weight of 1 and gives the last
                        // key colour itself.
                        const int k = std::min ((int) level, 3);
                        colour = keyColours[k - 1].interpolatedWith (keyColours[k], level - (float) k);
                    }
                    colours[(size_t) s] = colour.getPixelARGB();
                }
                return colours;
            }();
            return table;
        }

        // Sets its own font and leaves it set in the graphics context, whereas labelText draws in
        // whatever font is current.
        void faintText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j)
        {
            g.setColour (faint);
            g.setFont (8.5f);
            g.drawText (text, box, j, false);
        }

        void labelText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j)
        {
            g.setColour (label);
            g.drawText (text, box, j, false);
        }

        // 500 gives "500", 1000 gives "1k" because the ".0" is dropped, and 1500 gives "1.5k".
        juce::String frequencyText (double hz)
        {
            if (hz < 1000.0)
                return juce::String ((int) hz);
            auto text = juce::String (hz / 1000.0, 1);
            if (text.endsWith (".0"))
                text = text.dropLastCharacters (2);
            return text + "k";
        }

        juce::String dbText (float db)
        {
            // Below -95.95 one decimal would round to -96.0, so the floor of the scale gets a
            // symbol instead of a number.
            return db <= -95.95f ? juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")) : juce::String (db, 1);
        }

        float levelY (float db, juce::Rectangle<float> area)
        {
            // 0 dB lies at the top, -48 dB halfway and -96 dB at the bottom; levels outside that
            // range stick to the nearer edge.
            return area.getBottom() - juce::jlimit (0.0f, 1.0f, (db + 96.0f) / 96.0f) * area.getHeight();
        }

        /** A line through many points, as one span per pixel column: stroking it as a path cost
            more than all the rest of the displays. Each column gets the extent of the line within
            it, and how far down it runs on average, for a fill below it. */
        class ColumnSpans
        {
        public:
            /** `along` the coordinate the columns follow (x, or y for a line that runs down). */
            void trace (const std::vector<juce::Point<float>>& points, bool down)
            {
                // Starting from nothing lets one object trace several lines in turn, and an empty
                // line leaves no columns to draw.
                columns.clear();
                first = 0;
                if (points.empty())
                    return;
                const auto along = [down] (juce::Point<float> p) { return down ? p.y : p.x; };
                const auto across = [down] (juce::Point<float> p) { return down ? p.x : p.y; };
                float lo = along (points.front()), hi = lo;
                for (const auto& p : points)
                {
                    lo = std::min (lo, along (p));
                    hi = std::max (hi, along (p));
                }
                // floor rather than a cast, which would round negative coordinates up towards zero
                // and put them in the wrong column. A line from 2.5 to 5.1 gets the four columns 2
                // to 5, stored from index 0.
                first = (int) std::floor (lo);
                columns.assign ((size_t) ((int) std::floor (hi) - first + 1), {});
                const auto add = [this] (int column, float a, float b, float width)
                {
                    auto& c = columns[(size_t) (column - first)];
                    c.low = std::min ({ c.low, a, b });
                    c.high = std::max ({ c.high, a, b });
                    // Average height times width, summed over the pieces in the column; fillBelow
                    // divides by the covered width. A piece running from 10 to 20 over half a
                    // pixel adds 7.5 and 0.5, which gives back an average of 15.
                    c.area += (a + b) / 2 * width;
                    c.covered += width;
                };
                // A single point has no segment. With zero width it still sets the column's
                // extent, so drawLine shows a dot while fillBelow skips it.
                if (points.size() == 1)
                    add ((int) std::floor (along (points[0])), across (points[0]), across (points[0]), 0.0f);
                for (size_t i = 1; i < points.size(); ++i)
                {
                    auto a0 = along (points[i - 1]), a1 = along (points[i]);
                    auto c0 = across (points[i - 1]), c1 = across (points[i]);
                    // The column loop counts upwards, but the traces made from the history run
                    // from the newest moment back, against that direction. Swapping both pairs
                    // keeps each end with its own height.
                    if (a1 < a0)
                    {
                        std::swap (a0, a1);
                        std::swap (c0, c1);
                    }
                    // The height of the segment at coordinate a. A segment with no extent along
                    // the columns would divide by zero, so it takes the later point's height.
                    const auto at = [&] (float a) { return a1 > a0 ? c0 + (c1 - c0) * (a - a0) / (a1 - a0) : c1; };
                    // Cuts the segment at the pixel borders: from 3.2 to 5.1 it becomes 3.2 to 4,
                    // 4 to 5 and 5 to 5.1, adding widths of 0.8, 1 and 0.1 to columns 3, 4 and 5.
                    for (int column = (int) std::floor (a0); column <= (int) std::floor (a1); ++column)
                    {
                        const auto from = std::max (a0, (float) column), to = std::min (a1, (float) column + 1);
                        add (column, at (from), at (to), std::max (0.0f, to - from));
                    }
                }
            }

            /** The line `thickness` thick. */
            void drawLine (juce::Graphics& g, float thickness, bool down) const
            {
                for (size_t i = 0; i < columns.size(); ++i)
                {
                    const auto& c = columns[i];
                    // Columns start with low above high, so this means that nothing was added to
                    // this one.
                    if (c.low > c.high)
                        continue;
                    // Half the thickness at either end gives a level stretch its body: low and
                    // high both at 10 with a thickness of 1.2 fill 9.4 to 10.6.
                    const auto from = c.low - thickness / 2, length = c.high - c.low + thickness;
                    const auto at = (float) (first + (int) i);
                    g.fillRect (down ? juce::Rectangle<float> (from, at, length, 1.0f) : juce::Rectangle<float> (at, from, 1.0f, length));
                }
            }

            /** The area between the line and `bottom`, each column as deep as the line's average. */
            void fillBelow (juce::Graphics& g, float bottom) const
            {
                for (size_t i = 0; i < columns.size(); ++i)
                {
                    const auto& c = columns[i];
                    if (c.covered <= 0.0f)
                        continue;
                    const auto top = c.area / c.covered;
                    // The covered width serves as the rectangle's width, so an end column that the
                    // line only partly crosses is filled only partly.
                    if (top < bottom)
                        g.fillRect (juce::Rectangle<float> ((float) (first + (int) i), top, c.covered, bottom - top));
                }
            }

        private:
            struct Column
            {
                // Inverted extremes, so the first value added replaces both.
                float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
                float area = 0, covered = 0;
            };
            std::vector<Column> columns;
            int first = 0;
        };
    }

    SignalDisplay::SignalDisplay (const SignalTap& t) : tap (t)
    {
        // paint fills the whole component with the background first, which an opaque component has
        // to do.
        setOpaque (true);
        startTimerHz (movingHz);
    }

    juce::StringArray SignalDisplay::getViewNames()
    {
        // The order must match the values of View: paint looks names up by View value, and setView
        // accepts 0 to 7 for these eight entries.
        return { tr ("All Displays"), tr ("Spectrograph"), tr ("Spectrogram"), tr ("Oscilloscope"), tr ("Phase"),
                 tr ("Pan Power"), tr ("Power"), tr ("Level") };
    }

    void SignalDisplay::setView (int newView)
    {
        view = (View) juce::jlimit (0, 7, newView);
        repaint();
    }

    void SignalDisplay::pace (bool moving)
    {
        // Hidden or with nothing to show, the display only watches for sound a few times a second.
        const int hz = moving ? movingHz : watchingHz;
        // startTimerHz turns the rate into whole milliseconds with this same division, so the
        // comparison is exact. Restarting only on a change avoids resetting the countdown at every
        // tick. A stopped timer reports 0 and is therefore started.
        if (getTimerInterval() != 1000 / hz)
            startTimerHz (hz);
    }

    void SignalDisplay::rest()
    {
        // Without a soundMayCome callback the slow watch goes on for good. If the callback rules
        // sound out, the timer stops altogether, and no tick will come to restart it: that takes a
        // call to wake().
        if (! soundMayCome || soundMayCome())
            pace (false);
        else
            stopTimer();
    }

    void SignalDisplay::wake()
    {
        // Starts at the slow rate and leaves it to timerCallback to speed up once there is
        // something to show. A timer already running is left alone, so a moving display isn't
        // slowed down.
        if (! isTimerRunning())
            startTimerHz (watchingHz);
    }

    void SignalDisplay::timerCallback()
    {
        if (! isOnScreen (*this))
            return rest();
        const auto written = tap.writeIndex.load();
        // The two indexes are loaded one after the other, so the last sound may already lie beyond
        // the loaded write position. The cap keeps the silent stretch from coming out negative.
        const auto lastSound = std::min (tap.lastSoundIndex.load(), written);
        const auto rate = tap.sampleRate.load();
        // At 48000 Hz this means more than 168000 samples since the last sound. With no rate yet,
        // the first test fails before the division and the display doesn't count as silent.
        const bool nowSilent = rate > 0 && (double) (written - lastSound) / rate > 3.5;
        // It takes two silent ticks in a row to rest: the first one still goes on to the analyser,
        // so the views can be brought up to date before they stand still.
        if (nowSilent && silent)
            return rest();
        silent = nowSilent;
        // The device writes silence from the start: until a sound has come, the displays keep
        // asking for one.
        if (tap.lastSoundIndex.load() == 0)
            return rest();
        pace (true);
        // When the analyser has nothing new to report, the maxima and the picture stay as they
        // are.
        if (! analyser.update (tap))
            return;
        for (int c = 0; c < 2; ++c)
            maxPeakDb[c] = std::max (maxPeakDb[c], analyser.peakDb[c]);
        repaint();
    }

    void SignalDisplay::mouseDown (const juce::MouseEvent&)
    {
        maxPeakDb[0] = maxPeakDb[1] = floorDb;
        repaint();
    }

    void SignalDisplay::paint (juce::Graphics& g)
    {
        g.fillAll (background);
        g.setFont (10.0f);
        const auto bounds = getLocalBounds().toFloat();
        if (view != allDisplays)
        {
            // Leaves a margin of 2 pixels on each side; the lower limits of 0 keep a tiny
            // component from giving a negative size.
            paintView (g, view, bounds.withSizeKeepingCentre (std::max (0.0f, bounds.getWidth() - 4), std::max (0.0f, bounds.getHeight() - 4)), false);
            return;
        }

        // Level is the one view without a cell in the combined picture.
        const View cells[] { spectrograph, spectrogram, oscilloscope, phase, panPower, power };
        const auto names = getViewNames();
        const auto w = bounds.getWidth(), h = bounds.getHeight();
        for (int i = 0; i < 6; ++i)
        {
            // Two columns by three rows, filled row by row: index 3 lands in the right column of
            // the middle row. Each cell is inset by 1.5 pixels, so a width of 300 gives cells 147
            // wide, starting at 1.5 and 151.5.
            const juce::Rectangle<float> cell (bounds.getX() + (w / 2) * (float) (i % 2) + 1.5f,
                                               bounds.getY() + (h / 3) * (float) (i / 2) + 1.5f,
                                               std::max (0.0f, w / 2 - 3), std::max (0.0f, h / 3 - 3));
            {
                // The clip stops a view's labels and lines from spilling into its neighbours. The
                // frame is drawn after this state is restored, because the clip would otherwise
                // apply to it as well.
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (cell.getSmallestIntegerContainer());
                paintView (g, cells[i], cell, true);
                g.setColour (faint);
                g.setFont (9.5f);
                g.drawText (names[cells[i]], cell.getX() + 4, cell.getY() + 2, cell.getWidth() - 8, 12,
                            juce::Justification::topLeft, false);
            }
            g.setColour (grid);
            g.drawRect (cell, 1.0f);
        }
    }

    void SignalDisplay::paintView (juce::Graphics& g, View which, juce::Rectangle<float> area, bool compact)
    {
        // Guards the divisions by sample rate and transform size in the views below.
        if (analyser.sampleRate <= 0 || analyser.fftSize == 0)
        {
            labelText (g, tr ("Play some audio"), area, juce::Justification::centred);
            return;
        }
        switch (which)
        {
            case spectrograph: paintSpectrograph (g, area, compact); break;
            case spectrogram:  paintSpectrogram (g, area, compact); break;
            case oscilloscope: paintOscilloscope (g, area, compact); break;
            case phase:        paintPhase (g, area, compact); break;
            case panPower:     paintPanPower (g, area, compact); break;
            case power:        paintPower (g, area, compact); break;
            case level:        paintLevel (g, area, compact); break;
            case allDisplays:  break;
        }
    }

    // Picks where the waveform starts so that a steady tone seems to stand still: at the latest
    // upward zero crossing that still has a full span of samples after it.
    std::pair<int, int> SignalDisplay::findScopeSpan (const std::vector<float>& left, double sampleRate)
    {
        const int n = (int) left.size();
        // 20 ms, which is 960 samples at 48000 Hz, but at least 16 and no more than there are.
        const int span = std::min (n, std::max ((int) (sampleRate * 0.02), 16));
        int start = n - span;
        // The search runs backwards from the last place where a whole span fits, so any result i
        // satisfies i + span <= n. With 4096 samples and a span of 960 it starts at 3136. If no
        // crossing is found, the newest span is shown.
        if (start > 1)
            for (int i = start; i >= 2; --i)
                if (left[(size_t) i - 1] < 0.0f && left[(size_t) i] >= 0.0f)
                    return { i, span };
        return { start, span };
    }

    std::vector<double> SignalDisplay::getGridFrequencies (double sampleRate)
    {
        std::vector<double> lines;
        for (const double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            // The list ascends, so the first frequency at or above half the sample rate ends it:
            // at 32000 Hz the limit is 16000 and only the 20000 line is dropped.
            if (f >= sampleRate / 2)
                break;
            lines.push_back (f);
        }
        return lines;
    }

    void SignalDisplay::paintOscilloscope (juce::Graphics& g, juce::Rectangle<float> area, bool compact)
    {
        const int n = (int) analyser.scope[0].size();
        const auto [start, span] = findScopeSpan (analyser.scope[0], analyser.sampleRate);

        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        g.setColour (grid);
        g.drawHorizontalLine ((int) (y + h / 2), x, x + w);
        for (const auto f : { 0.25f, 0.5f, 0.75f })
            g.drawVerticalLine ((int) (x + w * f), y, y + h);

        const auto thickness = compact ? 1.0f : 1.3f;
        const auto yOf = [&] (float v) { return y + h / 2 - juce::jlimit (-1.0f, 1.0f, v) * h / 2; };
        const int count = std::max (0, std::min (span, n - start));
        const int columns = std::max (1, (int) w);
        // Channel 1 goes first so that channel 0, the left one, lies on top where they overlap.
        for (const int c : { 1, 0 })
        {
            const auto& scope = analyser.scope[c];
            g.setColour (channelColour[c].withAlpha (0.75f));
            // More than two samples per pixel column. A span of 960 samples takes this branch in
            // 300 pixels, but is stroked as a path in 600.
            if (count > 2 * columns)
            {
                // Denser than the pixels: each column draws the span its samples cover, joined to
                // the next, which looks the same as the line through them at a fraction of the cost.
                float lastLow = 0.0f, lastHigh = 0.0f;
                for (int column = 0; column < columns; ++column)
                {
                    // The product is formed in 64 bits before the division. Taking both borders
                    // from the same formula leaves no sample out between one column and the next.
                    const int from = start + (int) ((juce::int64) column * count / columns);
                    const int to = start + (int) ((juce::int64) (column + 1) * count / columns);
                    auto low = scope[(size_t) from], high = low;
                    // Reads one sample beyond the column's share, the first of the next column, so
                    // that a steep line doesn't break at the border. The second limit keeps the
                    // last column inside the span.
                    for (int k = from + 1; k < std::min (to + 1, start + count); ++k)
                    {
                        low = std::min (low, scope[(size_t) k]);
                        high = std::max (high, scope[(size_t) k]);
                    }
                    // Stretches the column until it meets the one before: after a range of 0.1 to
                    // 0.3, a range of 0.5 to 0.7 is drawn from 0.3 to 0.7.
                    if (column > 0)
                    {
                        low = std::min (low, lastHigh);
                        high = std::max (high, lastLow);
                    }
                    lastLow = low;
                    lastHigh = high;
                    // yOf turns the scale over, so the highest sample gives the top edge.
                    const auto top = yOf (high) - thickness / 2, bottom = yOf (low) + thickness / 2;
                    g.fillRect (juce::Rectangle<float> (x + (float) column, top, 1.0f, bottom - top));
                }
                continue;
            }
            juce::Path path;
            for (int k = 0; k < count; ++k)
            {
                // Dividing by span - 1 puts the last sample of a full span on the right edge; the
                // lower limit of 1 avoids dividing by zero.
                const auto px = x + w * (float) k / (float) std::max (1, span - 1);
                const auto py = yOf (scope[(size_t) (start + k)]);
                k == 0 ? path.startNewSubPath (px, py) : path.lineTo (px, py);
            }
            g.strokePath (path, juce::PathStrokeType (thickness));
        }

        if (compact)
        {
            const auto t = std::max (0.0f, h - 2);
            faintText (g, "20 ms", { x + 3, y + 1 + t - std::min (t, 10.0f), w - 6, std::min (t, 10.0f) },
                       juce::Justification::centredRight);
        }
        else
            labelText (g, "20 ms", { x, y + h - std::min (h, 12.0f), w, std::min (h, 12.0f) }, juce::Justification::centredRight);
    }

    void SignalDisplay::paintPhase (juce::Graphics& g, juce::Rectangle<float> area, bool compact)
    {
        const auto size = std::max (0.0f, std::min (area.getWidth(), area.getHeight()) - (compact ? 4.0f : 16.0f));
        const auto square = juce::Rectangle<float> (size, size).withCentre (area.getCentre());
        const auto centre = square.getCentre();
        g.setColour (grid);
        g.drawEllipse (square, 1.0f);
        g.drawHorizontalLine ((int) centre.y, square.getX(), square.getRight());
        g.drawVerticalLine ((int) centre.x, square.getY(), square.getBottom());

        // The figure is scaled so that the loudest sample of either channel reaches the circle.
        // The starting value of 0.05 keeps near silence from being blown up to full size: a peak
        // of 0.01 extends to only a fifth of the radius.
        float largest = 0.05f;
        for (const auto& channel : analyser.scope)
            for (auto v : channel)
                largest = std::max (largest, std::abs (v));
        const auto scale = (size / 2) / largest;

        // Thousands of crossing segments in a small square are slow to fill as a path: the trace
        // is drawn into an image kept between frames, one pixel wide, each pixel blended once
        // per segment that crosses it.
        const int side = (int) size;
        if (side > 0)
        {
            // A new image comes cleared; a kept one must be wiped, or each frame would pile its
            // trace on the last.
            if (phaseImage.getWidth() != side || phaseImage.getHeight() != side)
                phaseImage = juce::Image (juce::Image::ARGB, side, side, true);
            else
                phaseImage.clear (phaseImage.getBounds());
            {
                juce::Image::BitmapData pixels (phaseImage, juce::Image::BitmapData::readWrite);
                auto ink = channelColour[0].withAlpha (compact ? 0.5f : 0.6f).getPixelARGB();
                ink.premultiply();
                const auto half = (float) side / 2;
                const auto plot = [&] (int px, int py)
                {
                    // Points may fall just outside: in a square of 100 pixels a positive peak at
                    // full scale comes out at column 100, one past the last. Such pixels are
                    // dropped.
                    if (juce::isPositiveAndBelow (px, side) && juce::isPositiveAndBelow (py, side))
                        reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (px, py))->blend (ink);
                };
                const auto n = std::min (analyser.scope[0].size(), analyser.scope[1].size());
                int lastX = 0, lastY = 0;
                for (size_t i = 0; i < n; ++i)
                {
                    // Channel 1 runs across and channel 0 upwards, so equal channels draw a
                    // diagonal from bottom left to top right, and opposite ones the other
                    // diagonal.
                    const auto px = (int) std::floor (half + analyser.scope[1][i] * scale);
                    const auto py = (int) std::floor (half - analyser.scope[0][i] * scale);
                    if (i == 0)
                        plot (px, py);
                    else
                    {
                        // The pixels of the segment from the last point, that one left out.
                        const int dx = px - lastX, dy = py - lastY;
                        // One step per pixel along the longer side leaves no gaps. With dx 4 and
                        // dy 2 there are four pixels, at heights 1, 1, 2 and 2. If the point
                        // hasn't moved there are no steps, and the pixel isn't blended again.
                        const int steps = std::max (std::abs (dx), std::abs (dy));
                        for (int k = 1; k <= steps; ++k)
                            plot (lastX + (int) std::lround ((double) dx * k / steps), lastY + (int) std::lround ((double) dy * k / steps));
                    }
                    lastX = px;
                    lastY = py;
                }
            }
            // Images are drawn with the current colour's opacity, and the grid colour set above is
            // mostly transparent.
            g.setOpacity (1.0f);
            g.drawImageAt (phaseImage, (int) std::round (centre.x - (float) side / 2), (int) std::round (centre.y - (float) side / 2));
        }

        if (compact)
        {
            faintText (g, "L", { centre.x + 2, square.getY(), 10, 10 }, juce::Justification::centredLeft);
            faintText (g, "R", { square.getRight() - 10, centre.y - 10, 10, 10 }, juce::Justification::centredRight);
        }
        else
        {
            labelText (g, "L", { centre.x + 3, square.getY(), 12, 12 }, juce::Justification::centredLeft);
            labelText (g, "R", { square.getRight() - 12, centre.y - 13, 12, 12 }, juce::Justification::centredRight);
        }
    }

    void SignalDisplay::paintPanPower (juce::Graphics& g, juce::Rectangle<float> area, bool compact)
    {
        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        // The strip at the bottom holds the correlation bar, and in the full view a line of text
        // below it. The trace gets the rest less a gap of 2 pixels: a height of 200 leaves 172.
        // The limits keep both parts from going negative in a small area.
        const auto s = std::min (h, compact ? 8.0f : 26.0f);
        const auto t = h - s - std::min (h - s, 2.0f);
        const auto centreX = x + w / 2;
        g.setColour (grid);
        g.drawVerticalLine ((int) centreX, y, y + t);

        const auto& history = analyser.history;
        if (! history.empty())
        {
            std::vector<juce::Point<float>> trace;
            const auto newest = history.front().time;
            for (const auto& moment : history)
            {
                const auto age = newest - moment.time;
                // The history runs from newest to oldest, so everything after the first moment
                // older than ten seconds is older still.
                if (age > 10.0)
                    break;
                // The newest moment lies at the bottom and age moves it up, five seconds reaching
                // halfway. A positive balance goes to the left of the centre, a negative one to
                // the right.
                trace.push_back ({ centreX - moment.balance * w / 2, y + t - (float) (age / 10.0) * t });
            }
            ColumnSpans spans;
            spans.trace (trace, true);
            g.setColour (juce::Colour (0xff4dd2ff));
            spans.drawLine (g, 1.2f, true);
        }

        if (compact)
        {
            const juce::Rectangle<float> box (x + 3, y + t - std::min (t, 10.0f), w - 6, std::min (t, 10.0f));
            faintText (g, "L", box, juce::Justification::centredLeft);
            faintText (g, "R", box, juce::Justification::centredRight);
        }
        else
        {
            labelText (g, "L", { x, y, std::min (w, 12.0f), std::min (t, 12.0f) }, juce::Justification::centred);
            labelText (g, "R", { x + w - 12, y + std::min (t, 12.0f) - 12, 12, 12 }, juce::Justification::centred);
        }

        const auto rowTop = y + h - s;
        const auto rowHeight = compact ? s : std::min (s, 12.0f);
        g.setColour (grid);
        g.fillRect (x, rowTop, w, rowHeight);
        const auto c = analyser.correlation;
        const auto end = centreX + c * w / 2;
        g.setColour (c >= 0 ? channelColour[0] : channelColour[1]);
        // A rectangle made from two corners accepts them in either order, so a negative
        // correlation grows to the left: -0.5 in a width of 200 fills the 50 pixels left of the
        // centre.
        g.fillRect (juce::Rectangle<float> (juce::Point<float> (centreX, rowTop), juce::Point<float> (end, rowTop + rowHeight)));
        g.setColour (label);
        g.drawVerticalLine ((int) centreX, rowTop, rowTop + rowHeight);

        if (! compact)
        {
            const juce::Rectangle<float> below (x, rowTop + 12, w, std::max (0.0f, s - 12));
            labelText (g, tr ("-1 out of phase"), below, juce::Justification::centredLeft);
            labelText (g, juce::String (c, 2), below, juce::Justification::centred);
            labelText (g, tr ("in phase +1"), below, juce::Justification::centredRight);
        }
    }

    void SignalDisplay::paintPower (juce::Graphics& g, juce::Rectangle<float> area, bool compact)
    {
        const auto plot = compact ? area : area.withTrimmedLeft (24);
        // Lines at every 12 dB between the ends of the scale; 0 and -96 are the edges of the area
        // and get none.
        for (int db = -12; db >= -84; db -= 12)
        {
            const auto y = area.getBottom() - ((float) db + 96.0f) / 96.0f * area.getHeight();
            g.setColour (grid);
            g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
            if (db == -24 || db == -48 || db == -72)
            {
                if (compact)
                    faintText (g, juce::String (db), { plot.getRight() - 24, y - 10, 22, 10 }, juce::Justification::centredRight);
                else
                    labelText (g, juce::String (db), { area.getX(), y - 6, 22, 12 }, juce::Justification::centredRight);
            }
        }

        const auto& history = analyser.history;
        if (history.empty())
            return;
        const auto newest = history.front().time;
        std::vector<juce::Point<float>> trace;
        ColumnSpans spans;
        // The drawing order decides what stays visible: channel 1 before channel 0, and within
        // each the faint peak line before the stronger RMS line.
        for (const int c : { 1, 0 })
            for (const bool peak : { true, false })
            {
                trace.clear();
                for (const auto& moment : history)
                {
                    const auto age = newest - moment.time;
                    if (age > 10.0)
                        break;
                    // The newest moment sits at the right edge, and one 2.5 seconds old a quarter
                    // of the width to its left.
                    trace.push_back ({ plot.getRight() - (float) (age / 10.0) * plot.getWidth(),
                                       levelY (peak ? moment.peakDb[c] : moment.rmsDb[c], area) });
                }
                spans.trace (trace, false);
                g.setColour (channelColour[c].withAlpha (peak ? 0.4f : 0.85f));
                spans.drawLine (g, peak ? 0.9f : 1.3f, false);
            }
    }

    void SignalDisplay::paintLevel (juce::Graphics& g, juce::Rectangle<float> area, bool)
    {
        const auto x = area.getX() + 2, b = std::max (0.0f, area.getWidth() - 4);
        const float columns[] { b / 3, std::min (b - b / 3, b / 3) };
        // Each channel takes at most 60 pixels, or half of a low area; in a tall enough area the
        // correlation line follows below both.
        const auto rowHeight = std::min (area.getHeight() / 2, 60.0f);
        auto top = area.getY();
        for (int c = 0; c < 2; ++c)
        {
            const auto l = std::min (area.getBottom() - top, rowHeight);
            // What is left for the name and the bar. In a full row of 60 this is 52: the name
            // takes 14, the bar 10 from 18 pixels down, and the texts the remaining 29 after a gap
            // of 3.
            const auto m = std::max (l - 8, 0.0f);
            g.setColour (label);
            g.setFont (juce::Font (11.0f, juce::Font::bold));
            g.drawText (c == 0 ? tr ("Left") : tr ("Right"), juce::Rectangle<float> (x, top + 4, b, std::min (m, 14.0f)),
                        juce::Justification::centredLeft, false);

            const auto barTop = top + 4 + std::min (m, 14.0f);
            const auto barHeight = std::min (m - std::min (m, 14.0f), 10.0f);
            g.setColour (grid);
            g.fillRect (x, barTop, b, barHeight);
            const auto length = [b] (float db) { return juce::jlimit (0.0f, 1.0f, (db + 96.0f) / 96.0f) * b; };
            // The faint peak bar is drawn first and the RMS bar over it, so the part of the peak
            // that exceeds the RMS level shows beyond its end.
            g.setColour (channelColour[c].withAlpha (0.35f));
            g.fillRect (x, barTop, length (analyser.peakDb[c]), barHeight);
            g.setColour (channelColour[c].withAlpha (0.85f));
            g.fillRect (x, barTop, length (analyser.rmsDb[c]), barHeight);
            g.setColour (juce::Colours::white);
            g.drawVerticalLine ((int) (x + length (maxPeakDb[c])), barTop, barTop + barHeight);

            const auto textTop = barTop + barHeight + std::min (3.0f, std::max (0.0f, top + l - barTop - barHeight));
            const auto textHeight = std::max (0.0f, top + l - textTop);
            g.setFont (11.0f);
            g.setColour (label);
            g.drawText (tr ("Peak {0}", dbText (analyser.peakDb[c])), juce::Rectangle<float> (x, textTop, columns[0], textHeight),
                        juce::Justification::topLeft, false);
            g.drawText (tr ("RMS {0}", dbText (analyser.rmsDb[c])),
                        juce::Rectangle<float> (x + columns[0], textTop, columns[1], textHeight), juce::Justification::topLeft, false);
            g.drawText (tr ("Max {0}", dbText (maxPeakDb[c])),
                        juce::Rectangle<float> (x + columns[0] + columns[1], textTop, b - columns[0] - columns[1], textHeight),
                        juce::Justification::topLeft, false);
            top += l;
        }
        g.setFont (11.0f);
        labelText (g, tr ("Phase correlation {0}   (click to reset Max)", juce::String (analyser.correlation, 2)),
                   { area.getX(), top, area.getWidth(), std::min (area.getBottom() - top, 16.0f) },
                   juce::Justification::centredLeft);
    }

    // Logarithmic from 20 Hz to half the sample rate. At 48000 Hz the range is a factor of 1200,
    // so 1000 Hz lies at log 50 / log 1200, about 55% of the width. Lower frequencies are drawn at
    // the left edge.
    float SignalDisplay::frequencyToX (double hz, juce::Rectangle<float> plot) const
    {
        // The top stays above 20 Hz whatever the rate, which keeps the logarithm below from being
        // zero or negative. xToFrequency must use the same limit to remain the inverse.
        const auto top = std::max (analyser.sampleRate / 2, 21.0);
        return plot.getX() + (float) (std::log (std::max (hz, 20.0) / 20.0) / std::log (top / 20.0)) * plot.getWidth();
    }

    // The inverse of frequencyToX for a plot at least one pixel wide: at 48000 Hz the middle gives
    // 20 times the square root of 1200, about 693 Hz.
    double SignalDisplay::xToFrequency (float x, juce::Rectangle<float> plot) const
    {
        const auto top = std::max (analyser.sampleRate / 2, 21.0);
        return 20.0 * std::pow (top / 20.0, (double) ((x - plot.getX()) / std::max (1.0f, plot.getWidth())));
    }

    // Turns spectrum bins into one point per pixel. Where several bins share a pixel the loudest
    // wins, so narrow peaks survive; where bins lie further apart than pixels, the nearest one is
    // repeated.
    std::vector<juce::Point<float>> SignalDisplay::spectrumPoints (const std::vector<float>& values, juce::Rectangle<float> plot) const
    {
        std::vector<juce::Point<float>> points;
        const int half = analyser.fftSize / 2;
        // Values that don't reach up to bin half would be read past their end. The empty result
        // draws nothing.
        if (half < 1 || values.size() < (size_t) half + 1)
            return points;
        const auto binWidth = analyser.sampleRate / analyser.fftSize;
        const auto y = [plot] (float db) { return plot.getBottom() - juce::jlimit (0.0f, 1.0f, (db + 108.0f) / 108.0f) * plot.getHeight(); };
        // Carried on from pixel to pixel, so each bin is taken once as the frequency rises. It
        // starts at 1, which leaves out bin 0, the constant part of the signal.
        int next = 1;
        for (auto x = plot.getX(); x <= plot.getRight(); x += 1.0f)
        {
            const int last = std::min (half, (int) (xToFrequency (x + 1, plot) / binWidth));
            float value = -200.0f;
            for (; next <= last; ++next)
                value = std::max (value, values[(size_t) next]);
            // Reached when no new bin fell into this pixel, as is common at the low end, or when
            // those that did are below the scale. With bins 11.72 Hz apart, a pixel at 100 Hz
            // takes bin 9.
            if (value <= -108.0f)
            {
                const int nearest = juce::jlimit (1, half, (int) std::lround (xToFrequency (x, plot) / binWidth));
                value = std::max (-108.0f, values[(size_t) nearest]);
            }
            points.push_back ({ x, y (value) });
        }
        return points;
    }

    void SignalDisplay::paintSpectrograph (juce::Graphics& g, juce::Rectangle<float> area, bool compact)
    {
        const auto plot = compact ? area : area.withTrimmedLeft (24).withTrimmedBottom (12);
        for (const double f : getGridFrequencies (analyser.sampleRate))
        {
            const auto x = frequencyToX (f, plot);
            g.setColour (grid);
            g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
            const bool labelled = compact ? (f == 100.0 || f == 1000.0 || f == 10000.0)
                                          : (f == 50.0 || f == 100.0 || f == 500.0 || f == 1000.0 || f == 5000.0 || f == 10000.0);
            if (labelled)
            {
                if (compact)
                    faintText (g, frequencyText (f), { x - 14, plot.getBottom() - 10, 28, 10 }, juce::Justification::centred);
                else
                    labelText (g, frequencyText (f), { x - 15, plot.getBottom(), 30, 12 }, juce::Justification::centred);
            }
        }
        // This scale reaches down to -108 dB, so the -96 line lies a ninth of the height above the
        // bottom, unlike in the power view, where -96 is the bottom itself.
        for (const int db : { -24, -48, -72, -96 })
        {
            const auto y = plot.getBottom() - ((float) db + 108.0f) / 108.0f * plot.getHeight();
            g.setColour (grid);
            g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
            if (! compact)
                labelText (g, juce::String (db), { area.getX(), y - 6, 22, 12 }, juce::Justification::centredRight);
            else if (db != -96)
                faintText (g, juce::String (db), { plot.getRight() - 24, y - 10, 22, 10 }, juce::Justification::centredRight);
        }

        ColumnSpans spans;
        for (const int c : { 1, 0 })
        {
            const auto line = spectrumPoints (analyser.smoothed[c], plot);
            if (line.empty())
                continue;
            // The fill and the strong line share this trace; the same object is then traced again
            // for the held values, so both must be drawn before that.
            spans.trace (line, false);
            g.setColour (channelColour[c].withAlpha (0.18f));
            spans.fillBelow (g, plot.getBottom());
            g.setColour (channelColour[c].withAlpha (0.8f));
            spans.drawLine (g, 1.2f, false);
            spans.trace (spectrumPoints (analyser.held[c], plot), false);
            g.setColour (channelColour[c].withAlpha (0.45f));
            spans.drawLine (g, 0.8f, false);
        }
    }

    void SignalDisplay::paintSpectrogram (juce::Graphics& g, juce::Rectangle<float> area, bool compact)
    {
        const auto plot = compact ? area : area.withTrimmedLeft (24);
        const int width = std::max ((int) plot.getWidth(), 1), height = std::max ((int) plot.getHeight(), 1);
        const int half = analyser.fftSize / 2;
        const auto binWidth = analyser.sampleRate / analyser.fftSize;
        const auto r = std::max (analyser.sampleRate / 2, 21.0) / 20.0;
        const auto& history = analyser.history;
        const auto newest = history.empty() ? 0.0 : history.front().time;
        const auto secondsPerColumn = 10.0 / width;

        // The image is kept between frames and moves left as time goes on: only the columns
        // for the time since the last frame are worked out (all of them after a change of
        // size, rate or transform, or a jump in time).
        const bool fresh = spectrogramImage.getWidth() != width || spectrogramImage.getHeight() != height
                           || spectrogramRows.size() != (size_t) height || spectrogramKey != analyser.sampleRate * 1.0e6 + half;
        // The key joins rate and transform size in one number: 48000 Hz and a half size of 2048
        // give 48000002048. A change in either makes the stored bin ranges wrong, so they are
        // rebuilt along with the image.
        if (fresh)
        {
            spectrogramImage = juce::Image (juce::Image::RGB, width, height, true);
            spectrogramRows.assign ((size_t) height, {});
            for (int i = 0; i < height; ++i)
            {
                const auto lower = 20.0 * std::pow (r, (double) (height - 1 - i) / height);
                const auto upper = 20.0 * std::pow (r, (double) (height - i) / height);
                // The bins whose loudest value colours this row, with row 0 at the highest
                // frequencies. Low rows can be narrower than a bin: with bins 11.72 Hz apart, a
                // row from 20 to 21.5 Hz gives lo 2 and an upper bin of 1, so hi is raised to 2
                // and the row still has a bin to show.
                const int lo = juce::jlimit (1, std::max (1, half), (int) std::lround (lower / binWidth));
                const int hi = std::max (lo, std::min (half, (int) (upper / binWidth)));
                spectrogramRows[(size_t) i] = { lo, hi };
            }
            spectrogramKey = analyser.sampleRate * 1.0e6 + half;
        }

        // Whole columns of time since the last frame. None may have passed, and then the image is
        // drawn again as it stands.
        auto shift = (int) std::floor ((newest - spectrogramNewest) / secondsPerColumn);
        // When time has run backwards, a full width has gone by or there is no history, nothing in
        // the old image can be reused. A shift of width makes the loop below fill every column.
        if (fresh || shift < 0 || shift >= width || history.empty())
        {
            shift = width;
            spectrogramNewest = newest;
        }
        else
        {
            // Advances by whole columns rather than to newest, so the fraction isn't lost. At 500
            // columns of 0.02 s each, 0.05 s shifts by 2, moves this time by 0.04 and leaves 0.01
            // for the next frame; otherwise the picture would drift against the clock.
            spectrogramNewest += shift * secondsPerColumn;
        }

        juce::Image::BitmapData pixels (spectrogramImage, juce::Image::BitmapData::readWrite);
        // Source and destination overlap, hence memmove. Each line is moved by itself, so pixels
        // don't run over into the next row.
        if (shift > 0 && shift < width)
            for (int i = 0; i < height; ++i)
                std::memmove (pixels.getLinePointer (i), pixels.getLinePointer (i) + (size_t) shift * (size_t) pixels.pixelStride,
                              (size_t) (width - shift) * (size_t) pixels.pixelStride);

        size_t cursor = 0;
        // From right to left the time falls, and the history also runs from newest to oldest, so
        // the cursor only moves forward and one pass serves all the columns.
        for (int column = width - 1; column >= width - shift; --column)
        {
            const auto time = spectrogramNewest - secondsPerColumn * (width - 1 - column);
            // Stops at the latest moment that isn't after the column's time.
            while (cursor < history.size() && history[cursor].time > time)
                ++cursor;
            const SignalAnalyser::Moment* moment = nullptr;
            // Beyond the oldest moment, a column up to 0.1 s older still borrows it; anything
            // older has no moment and comes out black.
            if (cursor < history.size())
                moment = &history[cursor];
            else if (! history.empty() && history.back().time - time <= 0.1)
                moment = &history.back();

            for (int i = 0; i < height; ++i)
            {
                const auto& row = spectrogramRows[(size_t) i];
                float v = -108.0f;
                // A moment with too few bins for this row, as from a smaller transform, is left
                // black rather than read past its end.
                if (moment != nullptr && (int) moment->spectrum.size() > row.second)
                    for (int k = row.first; k <= row.second; ++k)
                        v = std::max (v, moment->spectrum[(size_t) k]);
                // -100 dB and below is black and -20 dB and above is the last colour; -60 dB lies
                // halfway, at step 511.
                const auto step = (int) (juce::jlimit (0.0f, 1.0f, (v + 100.0f) / 80.0f) * (float) (heatSteps - 1));
                // The image was created as RGB, which this pixel type must match. The colours in
                // the table are opaque, so dropping their alpha loses nothing.
                reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (column, i))->set (heat()[(size_t) step]);
            }
        }

        g.setOpacity (1.0f);
        g.drawImageAt (spectrogramImage, (int) std::round (plot.getX()), (int) std::round (plot.getY()));
        for (const double f : { 100.0, 1000.0, 10000.0 })
        {
            // Uses the same ratio as the rows, so the labels line up with the picture: at 48000
            // Hz, 1000 Hz sits about 55% of the way up.
            const auto y = plot.getBottom() - (float) (std::log (f / 20.0) / std::log (r)) * plot.getHeight();
            if (compact)
                faintText (g, frequencyText (f), { plot.getRight() - 26, y - 5, 24, 10 }, juce::Justification::centredRight);
            else
                labelText (g, frequencyText (f), { area.getX(), y - 6, 22, 12 }, juce::Justification::centredRight);
        }
    }
}
