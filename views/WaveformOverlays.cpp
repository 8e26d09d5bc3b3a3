/*
 * Draws the layers over the waveform, such as markers, found sounds and chord names, and works out
 * the text and place of the box by the cursor. Sample positions become pixels through one shared
 * conversion and stay fractional until something is drawn. Labels that would collide are moved to
 * another row, shifted or dropped, so measuring comes before drawing. The cursor box takes three
 * steps in order: its lines are collected, a rectangle is sized from them, and both are passed to
 * the painter, whose margins must match that size. Nothing is remembered between calls.
 */
#include "views/WaveformOverlays.h"

#include "analysis/ChordRecognizer.h"
#include "app/look/Colours.h"
#include "document/Localization.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varn::WaveformOverlays
{
    namespace
    {
        using int64 = juce::int64;

        // With the view starting at 1000 and 50 samples per pixel, position 2000 lies at 20. The
        // result may be negative or beyond the width; callers do their own clipping.
        double xOf (int64 position, const TimelineView& timeline)
        {
            return ((double) position - timeline.viewStart) / timeline.samplesPerPixel;
        }

        int roundedInt (double value)
        {
            return juce::roundToInt (value);
        }

        void verticalLine (juce::Graphics& g, double x, int top, int bottom)
        {
            // The fraction is cut off, so 20.9 fills column 20. A bottom above the top gives an
            // empty line instead of a negative height.
            g.fillRect ((int) x, top, 1, std::max (bottom - top, 0));
        }

        juce::String labelOf (const juce::String& name, int64 position, const LabelStyle& style)
        {
            // Without times an unnamed item has an empty label, which paintMarkers takes as a sign
            // to draw none.
            if (! style.showTimes)
                return name;

            const auto time = TimeFormat::toString (position, style.sampleRate, style.unit);
            return name.isEmpty() ? time : name + "  " + time;
        }

        void paintLoop (juce::Graphics& g, const Loop& loop, const TimelineView& timeline, int height)
        {
            const double x0 = xOf (loop.range.getStart(), timeline), x1 = xOf (loop.range.getEnd(), timeline);
            g.setColour (Colours::loop.withMultipliedAlpha (0.35f));
            // The bar lies at 14 to 18 with the name in the 14 pixels above it. The name's width
            // is the bar's less 6, held at 0 for very short loops.
            g.fillRect (juce::Rectangle<float> ((float) x0, 14.0f, (float) (x1 - x0), 4.0f));

            g.setColour (Colours::loop);
            g.drawText (tr ("Loop"), roundedInt (x0 + 4), 0, roundedInt (std::max (x1 - x0 - 6, 0.0)), 14,
                        juce::Justification::centredLeft, true);
            verticalLine (g, x0, markerLaneHeight, height);
            verticalLine (g, x1, markerLaneHeight, height);
        }

        void paintRegion (juce::Graphics& g, const Region& region, const TimelineView& timeline, int width, int height,
                          const LabelStyle& style)
        {
            const double x0 = xOf (region.range.getStart(), timeline), x1 = xOf (region.range.getEnd(), timeline);
            // Tested on both ends, so a region that spans the whole view, with neither end
            // visible, is still drawn.
            if (x1 < 0 || x0 > width)
                return;

            const juce::Rectangle<float> bar ((float) x0, 2.0f, (float) (x1 - x0), 10.0f);
            g.setColour (Colours::region.withMultipliedAlpha (0.3f));
            g.fillRect (bar);
            g.setColour (Colours::region);
            g.drawRect (bar, 1.0f);
            // The name is confined to the bar and shortened with dots if needed: a bar 40 pixels
            // wide leaves 34 for it.
            g.drawText (labelOf (region.name, region.range.getStart(), style), roundedInt (x0 + 3), 2,
                        roundedInt (std::max (x1 - x0 - 6, 0.0)), 10, juce::Justification::centredLeft, true);
            verticalLine (g, x0, markerLaneHeight, height);
            verticalLine (g, x1, markerLaneHeight, height);
        }

        juce::Font monospaced (float height, bool bold)
        {
            return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
        }

        void paintWords (juce::Graphics& g, const WordInContext& parts, juce::Rectangle<float> area)
        {
            const auto regular = monospaced (10.0f, false), bold = monospaced (10.0f, true);
            const auto widthOf = [] (const juce::Font& font, const juce::String& text)
            {
                // The trailing space is part of the width and makes the gap to the next part. An
                // empty part takes no width, so it leaves no stray gap.
                return text.isEmpty() ? 0.0f : font.getStringWidthFloat (text + " ");
            };

            const float a = widthOf (regular, parts.before), b = widthOf (bold, parts.word), c = widthOf (regular, parts.after);
            const float t = a + b + c, room = area.getWidth();

            float offset = 0.0f;
            // A line too long is shifted to centre the bold word, within limits that leave no gap
            // at either end. With room 180 and widths 150, 40 and 100, centring gives 90 - 170 =
            // -80, inside the limits -110 and 0, so the word spans 70 to 110. A word wider than
            // the room starts at the left edge instead.
            if (t > room)
                offset = b >= room ? -a : juce::jlimit (room - t, 0.0f, room * 0.5f - (a + b * 0.5f));

            juce::Graphics::ScopedSaveState saved (g);
            // The shifted line reaches outside its area at one or both ends; the clip cuts it
            // there, and the saved state lifts the clip again afterwards.
            g.reduceClipRegion (area.getSmallestIntegerContainer());

            float x = area.getX() + offset;
            const auto draw = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour, float w)
            {
                g.setFont (font);
                g.setColour (colour);
                g.drawText (text, juce::Rectangle<float> (x, area.getY(), std::max (w, 0.0f), area.getHeight()),
                            juce::Justification::centredLeft, false);
                // Each call moves x on for the next, so the three parts must be drawn in reading
                // order.
                x += w;
            };

            draw (parts.before, regular, juce::Colour (0xFF9A9DA3), a);
            draw (parts.word, bold, juce::Colours::white, b);
            draw (parts.after, regular, juce::Colour (0xFF9A9DA3), c);
        }
    }

    //==============================================================================
    void paintMarkers (juce::Graphics& g, const MarkerList& markers, const TimelineView& timeline, int width, int height,
                       const LabelStyle& style)
    {
        const juce::Font font (11.0f);
        // Set before the loop and the regions are painted, because they draw their names in
        // whatever font is current.
        g.setFont (font);

        if (markers.loop)
            paintLoop (g, *markers.loop, timeline, height);

        for (const auto& region : markers.regions)
            paintRegion (g, region, timeline, width, height, style);

        // The loop's and the regions' labels hold the top row where they are drawn: a marker's
        // label that would land on one goes to a row below.
        std::vector<juce::Range<double>> topTaken;
        const auto takeTop = [&topTaken, &font] (double x0, double x1, const juce::String& text, double inset)
        {
            // The stretch taken ends with the text or with the bar, whichever comes first. A bar
            // from 100 to 300 with a name 50 pixels wide and inset 4 takes 100 to 156. The insets
            // passed below, 4 and 3, repeat the text offsets of paintLoop and paintRegion and must
            // change with them.
            const auto textEnd = std::min (x1, x0 + inset + (double) font.getStringWidthFloat (text) + 2.0);
            if (text.isNotEmpty() && textEnd > x0)
                topTaken.push_back ({ x0, textEnd });
        };
        if (markers.loop)
            takeTop (xOf (markers.loop->range.getStart(), timeline), xOf (markers.loop->range.getEnd(), timeline), tr ("Loop"), 4.0);
        for (const auto& region : markers.regions)
            takeTop (xOf (region.range.getStart(), timeline), xOf (region.range.getEnd(), timeline),
                     labelOf (region.name, region.range.getStart(), style), 3.0);

        // Holds the right end of the last label in each row. Comparing with that one label is
        // enough as long as the markers come in rising order.
        std::vector<double> rowEnds;

        for (const auto& marker : markers.markers)
        {
            const double x = xOf (marker.position, timeline);
            // A marker up to 200 pixels left of the view is still handled, since its label extends
            // to the right and may reach into sight.
            if (x < -200.0 || x > width)
                continue;

            const auto fx = (float) x;
            g.setColour (Colours::marker);
            verticalLine (g, x, markerLaneHeight, height);
            juce::Path triangle;
            triangle.addTriangle (fx, 18.0f, fx - 5.0f, 10.0f, fx + 5.0f, 10.0f);
            g.fillPath (triangle);

            const auto label = labelOf (marker.name, marker.position, style);
            if (label.isEmpty())
                continue;

            const double w = font.getStringWidthFloat (label) + 8.0;
            const juce::Range<double> span (x + 2, x + 6 + w);
            const bool topFree = std::none_of (topTaken.begin(), topTaken.end(),
                                               [&span] (const juce::Range<double>& taken) { return taken.intersects (span); });
            // Row 0 must exist even if this label starts at row 1; otherwise row would already be
            // past the size and the write to rowEnds below would be out of bounds. The lowest
            // value marks a free row.
            if (rowEnds.empty())
                rowEnds.push_back (std::numeric_limits<double>::lowest());
            // Takes the first row that is free at the label's start. With labels 58 wide, a marker
            // at 100 fills row 0 up to 164; one at 130 would start at 136 and goes to row 1; one
            // at 160 starts at 166 and fits in row 0 again.
            size_t row = topFree ? 0 : 1;
            while (row < rowEnds.size() && rowEnds[row] > x + 6)
                ++row;
            if (row == rowEnds.size())
                rowEnds.push_back (std::numeric_limits<double>::lowest());
            rowEnds[row] = x + 6 + w;

            if (row == 0)
            {
                g.drawText (label, roundedInt (x + 6), 0, roundedInt (w), 14, juce::Justification::centredLeft, true);
                continue;
            }

            // Row 1 is at 20 and row 2 at 35. These rows lie over other drawing, so they get a
            // backdrop, which row 0 does without.
            const float y = 20.0f + 15.0f * (float) (row - 1);
            g.setColour (juce::Colour (labelBackdrop));
            g.fillRoundedRectangle ((float) x + 2.0f, y, (float) w + 2.0f, 13.0f, 2.0f);
            g.setColour (Colours::marker);
            g.drawText (label, roundedInt (x + 6), roundedInt (y), roundedInt (w) - 2, 13, juce::Justification::centredLeft, true);
        }
    }

    void paintFound (juce::Graphics& g, const std::vector<Range>& found, bool startsOnly, const TimelineView& timeline,
                     int height)
    {
        if (found.empty())
            return;

        const auto visible = timeline.getVisibleRange();
        const juce::Colour colour (foundColour);
        const float top = (float) markerLaneHeight, bottom = (float) height;

        // Vertical dashes in whole pixels, one line per pixel column: paths per dash made a
        // slider move over thousands of found sounds miss its frame.
        std::vector<int> columns;
        const auto lastX = (double) timeline.width + 1.0;
        const auto dashedLine = [&] (double x)
        {
            // Besides skipping hidden lines, this keeps far positions, as at deep zoom, from
            // overflowing the int. Rounding down sends -0.5 to column -1, where a plain cast would
            // put it in column 0.
            if (x > -1.0 && x < lastX)
                columns.push_back ((int) std::floor (x));
        };

        // Only the sounds in view, found by bisection: the list is in order.
        auto range = std::lower_bound (found.begin(), found.end(), visible.getStart(),
                                       [] (const Range& r, int64 position) { return r.getEnd() < position; });
        // The bisection compares ends and this loop compares starts, so both must rise through the
        // list. A sound that begins before the view but reaches into it is included.
        for (; range != found.end() && range->getStart() <= visible.getEnd(); ++range)
        {
            const double x0 = xOf (range->getStart(), timeline);
            if (! startsOnly)
            {
                const double x1 = xOf (range->getEnd(), timeline);
                // At least one pixel wide, so that short sounds do not vanish when zoomed far out.
                const auto w = (float) std::max (x1 - x0, 1.0);
                g.setColour (colour.withMultipliedAlpha (0.12f));
                g.fillRect (juce::Rectangle<float> ((float) x0, top, w, bottom - top));
                g.setColour (colour.withMultipliedAlpha (0.5f));
                g.fillRect (juce::Rectangle<float> ((float) x0, 2.0f, w, 10.0f));
                dashedLine (x1);
            }

            dashedLine (x0);
        }

        if (columns.empty())
            return;

        // Every line has the same dashes: clipped to the columns (runs side by side as one
        // rectangle), the dashes are a few fills across the width, whatever the number of lines.
        std::sort (columns.begin(), columns.end());
        // Removes repeats of neighbouring values alone, hence the sort before it. Rising order is
        // also what the grouping into runs below needs.
        columns.erase (std::unique (columns.begin(), columns.end()), columns.end());
        juce::RectangleList<int> lines;
        for (size_t i = 0; i < columns.size();)
        {
            // Columns 5, 6, 7 and 10 become one rectangle 3 wide at 5 and another 1 wide at 10.
            // The rectangles cannot overlap, so they can be added without merging.
            auto j = i + 1;
            while (j < columns.size() && columns[j] == columns[j - 1] + 1)
                ++j;
            lines.addWithoutMerging ({ columns[i], (int) top, columns[j - 1] - columns[i] + 1, (int) bottom - (int) top });
            i = j;
        }

        const juce::Graphics::ScopedSaveState saved (g);
        if (! g.reduceClipRegion (lines))
            return;
        g.setColour (colour);
        const auto left = columns.front(), width = columns.back() - left + 1;
        // Five pixels on and four off, counted from the top, with the last dash cut at the bottom.
        // The fills span from the first column to the last, and the clip leaves just the lines of
        // them.
        for (auto y = (int) top; y < (int) bottom; y += 9)
            g.fillRect (left, y, width, std::min (5, (int) bottom - y));
    }

    //==============================================================================
    const AnnotationLane* getChordsLane (const DocumentState& state)
    {
        return state.annotations.findLane (AnnotationLane::Kind::chords, 0);
    }

    const AnnotationLane* getKeysLane (const DocumentState& state)
    {
        return state.annotations.findLane (AnnotationLane::Kind::keys, 0);
    }

    std::optional<Range> findChordAt (const DocumentState& state, juce::int64 position)
    {
        // A chord's end is outside it, so two chords that touch never both match. The loop does
        // not stop at a hit, so among overlapping chords the last in the list wins.
        std::optional<Range> found;
        if (const auto* chords = getChordsLane (state))
            for (const auto& item : chords->items)
                if (item.range.getStart() <= position && position < item.range.getEnd())
                    found = item.range;

        return found;
    }

    // Thus 2.5 becomes 2 and 3.5 becomes 4. Clicking a chord uses the same rounding, which keeps
    // its sound and its painted name together.
    int semitonesOf (double pitch)
    {
        return (int) std::nearbyint (pitch);    // the default rounding: halves to even
    }

    void paintChords (juce::Graphics& g, const DocumentState& state, std::optional<Range> heardChord, int semitones,
                      const TimelineView& timeline, int width)
    {
        const auto* chords = getChordsLane (state);
        const auto* keys = getKeysLane (state);
        // Either lane alone is enough for the row to appear; with neither, not even its divider is
        // drawn.
        if (chords == nullptr && keys == nullptr)
            return;

        g.setColour (Colours::laneDivider);
        g.fillRect (0, chordRowTop, width, 1);

        // Each key's label, where it will be drawn over the row: the chord names give way to it.
        struct KeyLabel { juce::String text; double x, width; };
        std::vector<KeyLabel> labels;
        const juce::Font keyFont (11.0f, juce::Font::bold);
        if (keys != nullptr)
            for (const auto& item : keys->items)
            {
                const double x0 = xOf (item.range.getStart(), timeline), x1 = xOf (item.range.getEnd(), timeline);
                if (x0 > width || x1 < 0)
                    continue;

                const auto key = ChordRecognizer::transposeKey (item.text, semitones);
                // The key is rewritten as a chord name so that the chord formatter can spell it:
                // after transposing, "A minor" becomes "A:min" and "C major" becomes "C". The key
                // itself is passed along for the spelling.
                const auto tonic = key.upToFirstOccurrenceOf (" ", false, false);
                const auto chord = tonic + (key.containsIgnoreCase ("minor") ? ":min" : "");
                const auto label = tr ("Key {0}", ChordRecognizer::getDisplayName (chord, key));
                // A key that began left of the view keeps its label at the left edge, so the
                // current key stays readable while scrolling.
                labels.push_back ({ label, std::max (x0, 0.0), keyFont.getStringWidthFloat (label) + 8.0 });
            }

        if (chords != nullptr)
        {
            for (const auto& item : chords->items)
            {
                const double x0 = xOf (item.range.getStart(), timeline), x1 = xOf (item.range.getEnd(), timeline);
                if (x1 < 0 || x0 > width)
                    continue;

                g.setColour (Colours::rulerText.withMultipliedAlpha (0.35f));
                g.fillRect (juce::Rectangle<float> ((float) x0, 21.0f, 1.0f, 10.0f));

                // With no chord heard the optional is empty and compares unequal to any range.
                const bool heard = heardChord == item.range;
                // The name is spelled for the key in force where the chord starts; the document's
                // own key serves where no key item covers that point.
                auto key = state.key;
                if (keys != nullptr)
                    for (const auto& k : keys->items)
                        if (k.range.contains (item.range.getStart()))
                        {
                            key = k.text;
                            break;
                        }

                const auto text = ChordRecognizer::getDisplayName (ChordRecognizer::transpose (item.text, semitones),
                                                                   ChordRecognizer::transposeKey (key, semitones));
                // A chord whose name would start under a key's label starts after it.
                auto left = x0 + 3;
                // A label at 0 that is 60 wide moves a name from 23 to 63. As the labels are tried
                // in list order, a name pushed under a later one is moved again.
                for (const auto& label : labels)
                    if (label.x <= left && left < label.x + label.width + 2)
                        left = label.x + label.width + 3;

                const juce::Font font (11.0f, heard ? juce::Font::bold : juce::Font::plain);
                // A name that does not fit is left out whole and its tick remains. It is measured
                // in the font it will be drawn in, so a bold name needs more room than a plain
                // one.
                if (font.getStringWidthFloat (text) > x1 - left - 1)
                    continue;

                g.setFont (font);
                g.setColour (heard ? juce::Colours::white : Colours::rulerText);
                g.drawText (text, roundedInt (left), chordRowTop, roundedInt (x1 - left), chordRowHeight,
                            juce::Justification::centredLeft, false);
            }
        }

        // Drawn after the chords, so the backdrop covers the ticks beneath. The stripe on the left
        // is 2 pixels wide and the text starts 5 in, which the 8 pixels added to the measured
        // width allow for.
        g.setFont (keyFont);
        for (const auto& label : labels)
        {
            g.setColour (Colours::ruler);
            g.fillRect (juce::Rectangle<float> ((float) label.x, 19.0f, (float) label.width, 14.0f));
            g.setColour (Colours::keyChange);
            g.fillRect (juce::Rectangle<float> ((float) label.x, 19.0f, 2.0f, 14.0f));
            g.drawText (label.text, roundedInt (label.x + 5), 19, roundedInt (std::max (label.width - 5, 0.0)), 14,
                        juce::Justification::centredLeft, false);
        }
    }

    //==============================================================================
    std::vector<CursorLine> getCursorInfo (const CursorInfoSource& source)
    {
        const auto& document = source.document;
        const auto state = document.getState();
        const double rate = state->audio.getSampleRate();
        const auto timeOf = [&] (int64 position) { return TimeFormat::toString (position, rate, source.unit); };

        std::vector<CursorLine> lines;
        const auto selection = document.getSelection();

        // A visible selection replaces the cursor time by its two ends and its length; an empty
        // one counts as none.
        if (source.showSelection && ! selection.isEmpty())
        {
            lines.push_back ({ timeOf (selection.getStart()) + " - " + timeOf (selection.getEnd()), {}, false });
            lines.push_back ({ tr ("Len {0}", timeOf (selection.getLength())), {}, false });
        }
        else
        {
            lines.push_back ({ timeOf (source.position), {}, false });
        }

        if (source.showTranscript)
            if (const auto* transcript = document.getTranscript (document.getShownTranscriptSource()))
                if (auto parts = wordAt (transcript->items, source.position, 6))
                    lines.push_back ({ {}, std::move (parts), true });

        if (source.showProblems && source.problems != nullptr)
            if (const auto* problem = findProblemAt (*source.problems, source.position,
                                                     (int64) std::llround (4.0 * source.samplesPerPixel)))
                lines.push_back ({ problem->describe(), {}, true });

        return lines;
    }

    juce::Rectangle<int> placeCursorInfo (juce::Point<float> point, const std::vector<CursorLine>& lines, int width)
    {
        float sum = 0.0f;
        for (const auto& line : lines)
            sum += line.getHeight();

        const int height = (int) std::ceil (sum);
        const int px = (int) point.x, py = (int) point.y;
        // The box keeps 12 pixels from the pointer on either side. In a width of 800 with the
        // pointer at 700, the right side would need 909, so the box goes left and spans 489 to
        // 688.
        const int x = point.x + 209.0f > (float) width ? px - 209 : px + 14;
        int y = py - height - 20;
        // Above the pointer by default, below it when the top is too close: a height of 40 at y 50
        // would start at -10 and starts at 68 instead, before the border is taken off.
        if (y < 0)
            y = py + 18;

        // The extra 14 pixels are the 2 of border and 5 of padding that paintCursorInfo takes off
        // at top and bottom, which leaves exactly the summed line height.
        return { x - 2, y - 2, 199, height + 14 };
    }

    void paintCursorInfo (juce::Graphics& g, juce::Rectangle<int> box, const std::vector<CursorLine>& lines)
    {
        // An empty rectangle stands for no box, whatever lines come with it.
        if (box.isEmpty())
            return;

        const auto inner = box.reduced (2).toFloat();
        g.setColour (juce::Colour (0xE0202125));
        g.fillRoundedRectangle (inner, 4.0f);
        g.setColour (juce::Colour (0xFF3A3C42));
        g.drawRoundedRectangle (inner.reduced (0.5f), 4.0f, 1.0f);

        const float left = inner.getX() + 9.0f, room = std::max (inner.getWidth() - 18.0f, 0.0f);
        float y = inner.getY() + 5.0f, remaining = std::max (inner.getHeight() - 10.0f, 0.0f);

        for (const auto& line : lines)
        {
            // If the box is lower than its lines need, the last ones are squeezed to the height
            // left, down to 0, and do not spill out.
            const float h = std::min (remaining, line.getHeight());
            const juce::Rectangle<float> area (left, y, room, h);

            if (line.parts)
            {
                paintWords (g, *line.parts, area);
            }
            else
            {
                auto font = monospaced (line.small ? 10.0f : 18.0f, false);
                const float textWidth = font.getStringWidthFloat (line.text);
                // Shrinks the font in proportion so that long times fit on the line: text 354 wide
                // in a room of 177 goes from height 18 to 9. Shorter text keeps its size.
                if (textWidth > room && textWidth > 0.0f)
                    font.setHeight (font.getHeight() * room / textWidth);

                g.setFont (font);
                g.setColour (juce::Colour (0xFFE6E8EB));
                g.drawText (line.text, area, juce::Justification::centredLeft, false);
            }

            y += h;
            remaining -= h;
        }
    }
}
