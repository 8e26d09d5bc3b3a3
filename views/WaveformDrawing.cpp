/*
 * Paints the waveform view in layers from a Scene, which holds the state, lanes and timeline to
 * show. paintLanes lays down the background and then, clipped to the tracks area, the rows, the
 * audio and the names. Below one sample per pixel the audio is a line through single samples,
 * otherwise one column per pixel from the summary. Its result tells whether overviews were still
 * incomplete, so that the caller can know the picture is provisional. Selection, scrub line and
 * playhead have functions of their own, to be called after it, as paintLanes fills the whole
 * background.
 */
#include "views/WaveformDrawing.h"

#include "app/look/Colours.h"
#include "document/Localization.h"

#include <cmath>

namespace varn::WaveformDrawing
{
    namespace
    {
        using int64 = juce::int64;

        bool rowInClip (const TrackLane& row, juce::Rectangle<int> clip)
        {
            // The divider above a track starts one pixel over its row, so a clip that touches just
            // that pixel must still count the row in.
            return row.bounds.expanded (0, 1).intersects (clip);
        }

        void paintRowsBackground (juce::Graphics& g, const Scene& scene, juce::Rectangle<int> clip)
        {
            juce::RectangleList<int> dashes;

            for (size_t r = 0; r < scene.lanes.size(); ++r)
            {
                const auto& row = scene.lanes[r];
                if (! rowInClip (row, clip))
                    continue;

                const int y = row.bounds.getY() + row.bounds.getHeight() / 2;
                // Starting on a multiple of 8 keeps the dashes in step whatever part is repainted:
                // a clip at x = 21 starts at 16.
                for (int x = clip.getX() / 8 * 8; x < clip.getRight(); x += 8)
                    dashes.addWithoutMerging ({ x, y, 4, 1 });

                if (r == 0)
                    continue;

                // Channel 0 begins a new track and gets a brighter line of two pixels across the
                // boundary. Further channels of the same track get a thin one.
                if (row.channel == 0)
                {
                    g.setColour (Colours::centreLine.brighter (0.3f));
                    g.fillRect (clip.getX(), row.bounds.getY() - 1, clip.getWidth(), 2);
                }
                else
                {
                    g.setColour (Colours::laneDivider);
                    g.fillRect (clip.getX(), row.bounds.getY(), clip.getWidth(), 1);
                }
            }

            // The dashes of all rows share one colour, so they are filled in a single call, over
            // the dividers.
            g.setColour (Colours::centreLine);
            g.fillRectList (dashes);
        }

        void paintEndOfAudio (juce::Graphics& g, const Scene& scene)
        {
            const auto& tl = scene.timeline;
            const auto x = (float) (((double) scene.current.audio.getLength() - tl.viewStart) / tl.samplesPerPixel);
            const auto right = (float) scene.bounds.getRight();
            // The audio ends beyond the right edge, so there is nothing to darken.
            if (x >= right)
                return;

            const auto top = (float) scene.markerLaneHeight;
            g.setColour (Colours::background.darker (0.5f));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, top, right, (float) scene.bounds.getBottom()));
        }

        void paintLaneNames (juce::Graphics& g, const Scene& scene)
        {
            if (scene.state.tracks.empty())
                return;

            g.setFont (juce::Font (11.0f));

            for (const auto& row : scene.lanes)
            {
                // The name belongs to the whole lane, so it is written once, at the first
                // channel's row.
                if (row.channel != 0)
                    continue;

                const bool audible = isTrackAudible (scene.state, scene.mixer, row.sourceId);
                const auto& lane = row.laneBounds;
                g.setColour (Colours::rulerText.withMultipliedAlpha (audible ? 0.9f : 0.5f));
                // The width must not become negative in a very narrow lane. A name that is too
                // long is cut off without dots.
                g.drawText (getLaneName (scene.state, scene.mixer, row), lane.getX() + 6, lane.getY() + 3, std::max (lane.getWidth() - 12, 0), 14,
                            juce::Justification::topLeft, false);
            }
        }

        // Dims a row that is not audible to 0.3 of the colour's opacity. paintSampleLines also
        // takes the opacity for its problem colour from the result.
        juce::Colour rowColour (const Scene& scene, const TrackLane& row, juce::Colour colour)
        {
            return isLaneAudible (scene.current, scene.mixer, row) ? colour : colour.withMultipliedAlpha (0.3f);
        }

        std::vector<Problem> problemsOf (const Scene& scene, const TrackLane& row)
        {
            // The callback is optional, and without one no row has problems.
            return scene.problemsOf ? scene.problemsOf (row) : std::vector<Problem>();
        }
    }

    //==============================================================================
    juce::Rectangle<int> columnRect (int x, float top, float bottom)
    {
        // Whole pixels: a list of float rectangles is filled through one edge table sorted on
        // every scan line, many times slower than whole-pixel columns.
        const int y0 = juce::roundToInt (top);
        // Both edges are rounded before the height is taken. Silence, or a span such as 10.2 to
        // 10.4, would come out with no height, so at least one pixel is kept and shows as a thin
        // line.
        return { x, y0, 1, std::max (juce::roundToInt (bottom) - y0, 1) };
    }

    void fillColumns (juce::Graphics& g, const juce::RectangleList<int>& columns)
    {
        // A column filled alone costs the renderer a call per pixel, and a zoomed-out paint
        // has millions of them. Neighbouring columns share most of their span, so each run of
        // up to 32 touching columns is filled as one rectangle over the rows all of them
        // cover, and only the parts above and below it column by column. Nothing is filled
        // twice, which translucent colours need.
        constexpr int longestRun = 32;
        const auto* rects = columns.begin();
        const int count = columns.getNumRectangles();

        for (int i = 0; i < count;)
        {
            int top = rects[i].getY(), bottom = rects[i].getBottom(), end = i + 1;

            // A gap in x ends the run. So does a column that shares no row with the rest, and the
            // check comes before top and bottom are changed, so the shared part is not empty for
            // columns that have a height. Columns of rows 10 to 20, 12 to 25 and 24 to 30 make a
            // run of the first two over rows 12 to 20, and the third starts the next run.
            for (; end < count && end - i < longestRun && rects[end].getX() == rects[end - 1].getRight(); ++end)
            {
                const int nextTop = std::max (top, rects[end].getY()), nextBottom = std::min (bottom, rects[end].getBottom());
                if (nextTop >= nextBottom)
                    break;
                top = nextTop;
                bottom = nextBottom;
            }

            g.fillRect (rects[i].getX(), top, rects[end - 1].getRight() - rects[i].getX(), bottom - top);

            // What sticks out of the shared part: in that example rows 10 to 12 of the first
            // column and 20 to 25 of the second.
            for (int k = i; k < end; ++k)
            {
                const auto& r = rects[k];
                if (r.getY() < top)
                    g.fillRect (r.getX(), r.getY(), r.getWidth(), top - r.getY());
                if (r.getBottom() > bottom)
                    g.fillRect (r.getX(), bottom, r.getWidth(), r.getBottom() - bottom);
            }

            // The run holds at least column i, so the loop moves on each time.
            i = end;
        }
    }

    // Draws a dashed line with all its dashes in one path and one fill, instead of one fill for
    // each dash. The lengths alternate between dash and gap, starting with a dash, so they should
    // come in pairs.
    void drawDashedLine (juce::Graphics& g, juce::Line<float> line, const float* dashLengths, int numDashLengths, float thickness)
    {
        if (thickness == 1.0f)
        {
            g.drawDashedLine (line, dashLengths, numDashLengths, thickness);
            return;
        }

        // The dashes' ends as Graphics::drawDashedLine computes them, so the same pixels.
        const juce::Point<double> delta ((line.getEnd() - line.getStart()).toDouble());
        const double totalLength = delta.getDistanceFromOrigin();
        // This also keeps a line without length from dividing by zero below.
        if (totalLength < 0.1)
            return;

        const double onePixel = 1.0 / totalLength;
        juce::Path dashes;
        int n = 0;

        for (double alpha = 0.0; alpha < 1.0;)
        {
            // A length of zero does not advance alpha, and if all of them were zero the loop would
            // not end.
            jassert (dashLengths[n] > 0.0f);
            const double lastAlpha = alpha;
            alpha += dashLengths[n] * onePixel;
            n = (n + 1) % numDashLengths;

            // The index has already moved on, so an odd n means that an even entry, a dash, was
            // just measured. With lengths 4 and 4 a line of 18 pixels gets dashes at 0 to 4, 8 to
            // 12 and 16 to 18, the last one cut by jmin.
            if ((n & 1) != 0)
                dashes.addLineSegment ({ line.getStart() + (delta * lastAlpha).toFloat(),
                                         line.getStart() + (delta * juce::jmin (1.0, alpha)).toFloat() },
                                       thickness);
        }

        g.fillPath (dashes);
    }

    juce::Rectangle<int> Scene::getLanesArea() const
    {
        // In a view lower than the marker lane the area becomes empty at the bottom edge instead
        // of starting below it.
        return bounds.withTrimmedTop (std::min (markerLaneHeight, bounds.getHeight()));
    }

    juce::Rectangle<int> Scene::getTracksArea() const
    {
        // The namespace is needed, because this method's own name hides the free function.
        return varn::getTracksArea (state, getLanesArea());
    }

    juce::String getLaneName (const DocumentState& state, const std::map<int, TrackControls>& mixer, const TrackLane& lane)
    {
        return isTrackAudible (state, mixer, lane.sourceId) ? lane.name : tr ("{0}  (muted)", lane.name);
    }

    // Turns a sample value into a place from -1 at the top of a row to 1 at its bottom. The sign
    // flips because y grows downwards, and loud or zoomed values stop at the edge: at zoom 2 a
    // value of 0.3 gives -0.6 and 0.8 gives -1.
    float verticalPlace (float value, float zoom)
    {
        return juce::jlimit (-1.0f, 1.0f, -(zoom * value));
    }

    // Tells whether the peaks of each workspace the audio uses are finished. Empty entries are
    // passed over, and audio without workspaces counts as complete.
    bool overviewsComplete (const EditList& audio)
    {
        for (const auto& workspace : audio.getWorkspaces())
            if (workspace != nullptr && ! workspace->getPeaks().isComplete())
                return false;

        return true;
    }

    //==============================================================================
    bool paintLanes (juce::Graphics& g, const Scene& scene, Buffers& buffers)
    {
        const auto& bounds = scene.bounds;
        g.fillAll (Colours::background);

        g.setColour (Colours::ruler);
        g.fillRect (bounds.withHeight (std::min (scene.markerLaneHeight, bounds.getHeight())));

        if (hasMixTrack (scene.state) && bounds.getWidth() >= 1)
        {
            const auto lanes = scene.getLanesArea();
            const int mix = LaneLayout::getMixLaneHeight (scene.state, lanes.getHeight());
            if (mix >= 1)
            {
                g.setColour (Colours::ruler.withMultipliedAlpha (0.6f));
                g.fillRect (lanes.withHeight (mix));
                g.setColour (Colours::laneDivider);
                // Two pixels across the lower edge of the mix lane. The tracks are painted later
                // and clipped to their own area.
                g.fillRect (lanes.getX(), lanes.getY() + mix - 1, lanes.getWidth(), 2);
            }
        }

        bool pending = false;
        {
            // The inner scope ends the narrower clip before the function returns, so the caller's
            // graphics context is left as it was.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (scene.getTracksArea());
            const auto clip = g.getClipBounds();

            if (! clip.isEmpty())
            {
                paintRowsBackground (g, scene, clip);
                paintEndOfAudio (g, scene);

                // Each way of painting reuses its own buffer from the caller, which saves
                // allocating on each paint.
                pending = scene.timeline.samplesPerPixel < 1.0 ? paintSampleLines (g, scene, buffers.samples)
                                                                : paintWaveform (g, scene, buffers.columns);
                paintLaneNames (g, scene);
            }
        }

        return pending;
    }

    // Paints one pixel column per x from the lowest and highest sample values there. Rows with the
    // same audio follow one another as channels of a track, so the summary is computed when the
    // audio changes and reused for the next row. Rows in another order would still come out right,
    // just more slowly.
    bool paintWaveform (juce::Graphics& g, const Scene& scene, WaveformSummary::Columns& columns)
    {
        const auto clip = g.getClipBounds();
        const auto& tl = scene.timeline;
        const double spp = tl.samplesPerPixel;
        const int cx = clip.getX(), cw = clip.getWidth();
        // The position of column 0, one pixel left of the clip. The problem columns start here
        // too, so both share the index i.
        const double p0 = (cx - 1) * spp + tl.viewStart;
        const float zoom = tl.verticalZoom;

        bool pending = false;
        const EditList* computed = nullptr;
        juce::RectangleList<int> wave, marked;

        for (const auto& row : scene.lanes)
        {
            if (! row.bounds.intersects (clip) || row.audio == nullptr)
                continue;

            if (row.audio != computed)
            {
                // On the grid of the view's start, so that every paint, the overview's among
                // them when the view shows the whole document, finds the same columns.
                WaveformSummary::computeOnGrid (*row.audio, tl.viewStart, spp, cx - 1, cw + 1, columns);
                computed = row.audio;
                pending = pending || ! overviewsComplete (*row.audio);
            }

            // The audio may have fewer channels than the lanes show.
            if ((size_t) row.channel >= columns.size())
                continue;

            const auto& column = columns[(size_t) row.channel];
            const float half = (float) row.bounds.getHeight() * 0.5f - 1.0f;
            const float centre = (float) (row.bounds.getY() + row.bounds.getHeight() / 2);
            const auto problemColumns = findProblemColumns (problemsOf (scene, row), row.channel, p0, spp, cw + 1);

            wave.clear();
            marked.clear();

            // Column 0 lies outside the clip and serves just as the neighbour of the first visible
            // one. Index i is therefore painted at cx + i - 1.
            for (int i = 1; i <= cw && i < (int) column.size(); ++i)
            {
                const auto& c = column[(size_t) i];
                if (! c.valid)
                    continue;

                float lo = c.min, hi = c.max;
                const auto& previous = column[(size_t) i - 1];
                if (previous.valid)
                {
                    // Stretches the column to meet the previous one, so that a steep wave has no
                    // gaps. If this one spans 0.5 to 0.7 and the previous one 0.1 to 0.2, lo
                    // becomes 0.2. Columns that already overlap are not changed.
                    lo = std::min (lo, previous.max);
                    hi = std::max (hi, previous.min);
                }

                // The highest value gives the top edge, since verticalPlace turns the axis over.
                const auto rect = columnRect (cx + i - 1, verticalPlace (hi, zoom) * half + centre,
                                              verticalPlace (lo, zoom) * half + centre);

                // A column goes into one list or the other, so the waveform colour does not shine
                // through a translucent problem colour.
                const bool isProblem = (size_t) i < problemColumns.size() && problemColumns[(size_t) i];
                (isProblem ? marked : wave).addWithoutMerging (rect);
            }

            g.setColour (rowColour (scene, row, Colours::waveform));
            fillColumns (g, wave);
            g.setColour (rowColour (scene, row, Colours::problem));
            fillColumns (g, marked);
        }

        return pending;
    }

    // Draws the audio as a line through its samples, with a dot on each once they are more than
    // five pixels apart. The samples of all channels are read together and used again for the next
    // rows of the same audio.
    bool paintSampleLines (juce::Graphics& g, const Scene& scene, juce::AudioBuffer<float>& samples)
    {
        const auto clip = g.getClipBounds();
        const auto& tl = scene.timeline;
        const double spp = tl.samplesPerPixel;
        const float zoom = tl.verticalZoom;
        const bool dots = spp < 0.2;

        const EditList* read = nullptr;
        int64 first = 0, end = 0;

        for (const auto& row : scene.lanes)
        {
            if (! row.bounds.intersects (clip) || row.audio == nullptr)
                continue;

            if (row.audio != read)
            {
                read = row.audio;

                const auto start = (int64) std::floor (tl.viewStart);
                // One more sample on either side, where the audio has one, lets the line run on
                // past the view's edges. With viewStart 100.5, 0.5 samples per pixel and 800
                // pixels, first is 99 and end is 502.
                first = std::max<int64> (start, 1) - 1;
                end = std::min (std::max<int64> (row.audio->getLength(), 0),
                                std::max (start, (int64) std::ceil (tl.viewStart + spp * tl.width)) + 1);
                // The view lies beyond the audio. As read is already set, further rows of this
                // audio skip the reading and stop at the same test below.
                if (first >= end)
                    continue;

                const int count = (int) (end - first);
                const int channels = std::max (1, row.audio->getNumChannels());
                // The last argument keeps the memory when it is large enough, so old samples may
                // still be in it and have to be cleared.
                samples.setSize (channels, count, false, false, true);
                samples.clear();
                row.audio->read (samples, 0, first, count);

                // A pencil stroke in progress overwrites the samples in the buffer, so it shows
                // without being in the audio yet. Values outside the part that was read are left
                // out.
                if (const auto* pencil = scene.pencil; pencil != nullptr && pencil->values != nullptr
                                                       && pencil->sourceId == row.sourceId
                                                       && pencil->channel < samples.getNumChannels())
                {
                    auto* data = samples.getWritePointer (pencil->channel);
                    for (size_t k = 0; k < pencil->values->size(); ++k)
                        if (const auto at = pencil->start + (int64) k; at >= first && at < end)
                            data[at - first] = (*pencil->values)[k];
                }
            }

            if (first >= end || row.channel >= samples.getNumChannels())
                continue;

            const auto colour = rowColour (scene, row, Colours::waveform);
            // Three pixels stay free above and below, enough for the dots with their radius of 2.
            const float scale = (float) row.bounds.getHeight() * 0.5f - 3.0f;
            const float centre = (float) (row.bounds.getY() + row.bounds.getHeight() / 2);
            const auto* data = samples.getReadPointer (row.channel);
            const int count = (int) (end - first);

            const auto xOf = [&] (int k) { return (float) (((double) (first + k) - tl.viewStart) / spp); };
            const auto yOf = [&] (int k) { return verticalPlace (data[k], zoom) * scale + centre; };

            juce::Path line;
            line.preallocateSpace (count * 3 + 3);
            line.startNewSubPath (xOf (0), yOf (0));
            for (int k = 1; k < count; ++k)
                line.lineTo (xOf (k), yOf (k));

            // Both ends are limited to the buffer, so a problem that reaches beyond the view can
            // be passed as it is.
            const auto paintDots = [&] (int from, int to)
            {
                for (int k = std::max (from, 0); k < std::min (to, count); ++k)
                    g.fillEllipse (xOf (k) - 2.0f, yOf (k) - 2.0f, 4.0f, 4.0f);
            };

            g.setColour (colour);
            g.strokePath (line, juce::PathStrokeType (1.2f));
            if (dots)
                paintDots (0, count);

            // Problems are shown by drawing the same line again in their colour, clipped to their
            // span, so it covers the first one exactly.
            for (const auto& problem : problemsOf (scene, row))
            {
                if (problem.range.getEnd() <= first || problem.range.getStart() >= end)
                    continue;

                // The span starts half a sample early, so that each sample sits in the middle of
                // its share. At 0.5 samples per pixel and viewStart 0, samples 100 to 104 cover x
                // = 199 to 207. Very short problems still get a pixel.
                const double left = ((double) problem.range.getStart() - 0.5 - tl.viewStart) / spp;
                const double width = std::max ((double) problem.range.getLength() / spp, 1.0);
                const int x0 = (int) std::floor (left), x1 = (int) std::ceil (left + width);

                // Saved inside the loop, because the clips of several problems would otherwise
                // narrow each other down to nothing.
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (juce::Rectangle<int> (x0, row.bounds.getY(), x1 - x0, row.bounds.getHeight()));
                g.setColour (Colours::problem.withAlpha (colour.getFloatAlpha()));
                g.strokePath (line, juce::PathStrokeType (1.2f));
                if (dots)
                    paintDots ((int) (problem.range.getStart() - first), (int) (problem.range.getEnd() - first));
            }
        }

        return false;   // samples are read directly: no overview is waited for
    }

    //==============================================================================
    void paintSelection (juce::Graphics& g, const Scene& scene, const Document& document)
    {
        const auto& tl = scene.timeline;
        const auto selection = document.getSelection();
        const int height = scene.bounds.getHeight();
        const double x0 = ((double) selection.getStart() - tl.viewStart) / tl.samplesPerPixel;

        // An empty selection is an insertion point: a dashed line over the full height, moved to a
        // whole pixel so that it stays sharp.
        if (selection.isEmpty())
        {
            const auto x = (float) std::floor (x0);
            juce::RectangleList<float> dashes;
            for (int y = 0; y < height; y += 6)
                dashes.addWithoutMerging ({ x, (float) y, 1.0f, 4.0f });

            g.setColour (Colours::insertion);
            g.fillRectList (dashes);
            return;
        }

        const double x1 = ((double) selection.getEnd() - tl.viewStart) / tl.samplesPerPixel;
        // Zoomed far out, a short selection would vanish, so it keeps a width of one pixel.
        const auto w = (float) std::max (x1 - x0, 1.0);
        g.setColour (Colours::selection);

        const auto& channels = document.getSelectedChannels();
        // With nothing narrowing the selection it fills the whole height, marker lane included.
        // Otherwise just the targeted rows are filled, inside the tracks area.
        if (document.targetsAllTracks() && channels.empty())
        {
            g.fillRect (juce::Rectangle<float> ((float) x0, 0.0f, w, (float) height));
            return;
        }

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (scene.getTracksArea());
        juce::RectangleList<float> rows;

        for (const auto& row : scene.lanes)
        {
            if (! document.isTrackTargeted (row.sourceId))
                continue;
            // The choice of channels applies to the one track it was made in. Other targeted
            // tracks are shown with all their channels.
            if (! channels.empty() && row.sourceId == document.getChannelSource() && channels.count (row.channel) == 0)
                continue;

            rows.addWithoutMerging ({ (float) x0, (float) row.bounds.getY(), w, (float) row.bounds.getHeight() });
        }

        g.fillRectList (rows);
    }

    void paintScrubLine (juce::Graphics& g, float x, int height)
    {
        // The half pixel puts the middle of the line on the middle of the pixel column at x.
        g.setColour (Colours::playhead.withMultipliedAlpha (0.9f));
        g.drawLine (x + 0.5f, 0.0f, x + 0.5f, (float) height, 1.5f);
    }

    void paintPlayhead (juce::Graphics& g, float x, int height)
    {
        // A light and a dark strip side by side keep the playhead visible on both dark and bright
        // parts.
        g.setColour (Colours::playhead);
        g.fillRect (juce::Rectangle<float> (x, 0.0f, 1.0f, (float) height));
        g.setColour (Colours::playheadDark);
        g.fillRect (juce::Rectangle<float> (x + 1.0f, 0.0f, 1.0f, (float) height));
    }
}
