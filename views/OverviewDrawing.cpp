/*
 * Draws the whole document squeezed into one strip, with a single scale, s samples per pixel
 * column, shared by its layers. Silences are first turned into column spans, which the background,
 * waveform and label steps then use alike. Song sections likewise yield a table of colours per
 * column that the waveform looks up. Later layers cover earlier ones, so the order of calls in
 * paint() is part of the result. Nothing is kept between paints.
 */
#include "views/OverviewDrawing.h"

#include "analysis/SongStructure.h"
#include "app/look/Colours.h"
#include "views/WaveformDrawing.h"

#include <cmath>

namespace varn::OverviewDrawing
{
    namespace
    {
        using int64 = juce::int64;

        bool isBright (juce::Colour colour)
        {
            return colour.getPerceivedBrightness() > 0.5f;
        }

        int clampColumn (double x, int width)
        {
            // The width itself is allowed, because callers use the result as an exclusive end as
            // well as a start.
            return juce::jlimit (0, width, (int) x);
        }

        /** The colour of each pixel column taken by a song section, empty when none is. */
        std::vector<juce::Colour> paintSections (juce::Graphics& g, const Scene& scene, double s, int width, int height)
        {
            std::vector<juce::Colour> table;

            for (const auto& region : scene.state.markers.regions)
            {
                const int kind = SongStructure::kindOf (region.name);
                if (kind == SongStructure::none)
                    continue;

                const auto colour = scene.colours.getSection (kind);
                // The table is filled at the first section found. Left empty, it tells
                // paintWaveform() that no column has a section colour.
                if (table.empty())
                    table.assign ((size_t) width, juce::Colours::transparentBlack);

                const double x0 = (double) region.range.getStart() / s, x1 = (double) region.range.getEnd() / s;
                // Rounding outwards colours columns that are only partly covered. At 2000 samples
                // per pixel a region from 3000 to 9000 spans 1.5 to 4.5, which takes columns 1 to
                // 4. Where sections overlap, the later one wins.
                const int from = clampColumn (std::floor (x0), width), to = clampColumn (std::ceil (x1), width);
                for (int j = from; j < to; ++j)
                    table[(size_t) j] = colour;

                g.setColour (colour.withMultipliedAlpha (0.16f));
                // The tint keeps the fractional edges, and at least one pixel of width so that a
                // very short section still shows.
                g.fillRect (juce::Rectangle<float> ((float) x0, 0.0f, (float) std::max (x1 - x0, 1.0), (float) height));
            }

            return table;
        }

        void paintSilences (juce::Graphics& g, const std::vector<SilenceSpan>& spans, const ContentColours& colours,
                            int height)
        {
            const bool cutOut = colours.silenceDisplay == ContentColours::cutOut;
            // Cut-out silences go to the extreme on the background's own side, white on a bright
            // one and black on a dark one, so they look like holes.
            const auto contrast = isBright (Colours::overviewBg) ? juce::Colours::white : juce::Colours::black;
            const auto h = (float) height;

            for (const auto& span : spans)
            {
                const int w = span.x1 - span.x0;
                // In the other modes the plain background goes down first, wiping out any section
                // tint already painted there.
                g.setColour (cutOut ? contrast : Colours::overviewBg);
                g.fillRect (span.x0, 0, w, height);

                if (colours.silenceDisplay == ContentColours::band)
                {
                    g.setColour (colours.silence.withMultipliedAlpha (0.28f));
                    g.fillRect (span.x0, 0, w, height);
                }
                else if (colours.silenceDisplay == ContentColours::hatched)
                {
                    juce::Graphics::ScopedSaveState saved (g);
                    // The slanted lines start and end outside the span, so the clip is what gives
                    // the hatching straight edges.
                    g.reduceClipRegion (span.x0, 0, w, height);
                    g.setColour (colours.silence.withMultipliedAlpha (0.45f));
                    // Starting one height to the left lets the slanted lines fill the lower left
                    // corner too: each runs from the bottom up to a point that far to the right.
                    for (int k = -height; k < w + height; k += 5)
                        g.drawLine ((float) (span.x0 + k), h, (float) (span.x0 + k) + h, 0.0f, 1.0f);
                }
            }
        }

        bool inSilence (const std::vector<SilenceSpan>& spans, int x)
        {
            // The end column is exclusive, matching how the spans are filled.
            for (const auto& span : spans)
                if (x >= span.x0 && x < span.x1)
                    return true;

            return false;
        }

        void paintWaveform (juce::Graphics& g, const Scene& scene, const std::vector<juce::Colour>& sections,
                            const std::vector<SilenceSpan>& spans, int width, int height)
        {
            const auto& mix = scene.mix;
            if (mix.empty())
                return;

            const auto clip = g.getClipBounds();
            // Only columns inside the clip are visited, so a small repaint, such as a narrow
            // strip, stays cheap.
            const int from = std::max (clip.getX(), 0), to = std::min (clip.getRight(), width);
            // Each mix channel gets an equal row: 60 pixels and 2 channels give rows of 30,
            // centred on 15 and 45, with 14 pixels either way.
            const float r = (float) height / (float) mix.size();
            // Outside the sections a column lies on the plain background, so its blended
            // colour is filled opaque: the same pixels, without a blend per pixel.
            auto blended = Colours::overviewBg.getPixelARGB();
            blended.blend (Colours::waveform.withMultipliedAlpha (0.85f).getPixelARGB());
            const auto waveform = juce::Colour (blended);
            // Negated because y grows downwards, and limited so that peaks beyond full scale stay
            // in their row.
            const auto place = [] (float v) { return juce::jlimit (-1.0f, 1.0f, -v); };

            for (size_t i = 0; i < mix.size(); ++i)
            {
                const float c = r * ((float) i + 0.5f), h = r * 0.5f - 1.0f;
                juce::RectangleList<int> rects;
                auto current = waveform;

                // Columns of one colour are collected and filled together; this draws the batch
                // and empties it for the next colour.
                const auto flush = [&]
                {
                    g.setColour (current);
                    WaveformDrawing::fillColumns (g, rects);
                    rects.clear();
                };

                // The mix may hold fewer columns than the strip is wide, so its size limits the
                // loop too.
                for (int j = from; j < to && j < (int) mix[i].size(); ++j)
                {
                    const auto& column = mix[i][(size_t) j];
                    // Invalid and silent columns leave a gap without ending the current colour's
                    // batch.
                    if (! column.valid || inSilence (spans, j))
                        continue;

                    auto colour = waveform;
                    if ((size_t) j < sections.size() && ! sections[(size_t) j].isTransparent())
                        colour = sections[(size_t) j].withMultipliedAlpha (0.9f);
                    if (colour != current)
                    {
                        // Must come before the new colour is taken over, or the columns collected
                        // so far would be drawn in it.
                        flush();
                        current = colour;
                    }

                    rects.addWithoutMerging (WaveformDrawing::columnRect (j, place (column.max) * h + c, place (column.min) * h + c));
                }

                // Draws the last batch, which no change of colour has flushed.
                flush();

                const bool cutOut = scene.colours.silenceDisplay == ContentColours::cutOut;
                g.setColour (scene.colours.silence.withMultipliedAlpha (cutOut ? 0.35f : 0.9f));
                // A thin centre line bridges the gap each silence leaves in the waveform, fainter
                // in the cut-out display.
                for (const auto& span : spans)
                    g.fillRect (span.x0, (int) c, span.x1 - span.x0, 1);
            }
        }

        void paintSilenceMarks (juce::Graphics& g, const std::vector<SilenceSpan>& spans, const ContentColours& colours,
                                int height)
        {
            const juce::Font font (10.0f);
            g.setFont (font);

            for (const auto& span : spans)
            {
                if (colours.silenceDisplay == ContentColours::cutOut)
                {
                    g.setColour (colours.silence);
                    // x1 is exclusive, so the right-hand marks belong on the column before it and
                    // stay within the silence.
                    for (const int x : { span.x0, span.x1 - 1 })
                    {
                        g.fillRect (x, 0, 1, 6);
                        g.fillRect (x, height - 6, 1, 6);
                    }
                }

                if (! colours.showSilenceLengths)
                    continue;

                const auto text = getSilenceLabel (span.seconds);
                const int w = juce::roundToInt (font.getStringWidthFloat (text));
                // A label needs more than 6 pixels beyond its text: one 20 wide is drawn from a
                // span of 27, and otherwise left out rather than cut.
                if (w + 6 >= span.x1 - span.x0)
                    continue;

                const juce::Rectangle<float> box ((float) (span.x0 + span.x1) * 0.5f - (float) (w + 4) * 0.5f,
                                                  (float) height * 0.5f - 6.0f, (float) (w + 4), 12.0f);
                // Clears the hatching, band or centre line behind the text to keep it readable.
                g.setColour (Colours::overviewBg);
                g.fillRect (box);
                g.setColour (isBright (Colours::overviewBg) ? colours.silence.darker (0.8f) : colours.silence.brighter (0.6f));
                g.drawText (text, box, juce::Justification::centred, false);
            }
        }

        void paintMarkers (juce::Graphics& g, const MarkerList& markers, double s, int height)
        {
            // Nearest column here, not the outward rounding of the silences, since a marker is a
            // single line.
            const auto round = [s] (int64 p) { return (int) std::round ((double) p / s); };     // halves away from zero

            g.setColour (Colours::region.withMultipliedAlpha (0.75f));
            for (const auto& region : markers.regions)
            {
                const int x0 = round (region.range.getStart()), x1 = round (region.range.getEnd());
                g.fillRect (x0, 0, 1, height);
                // The region's end is exclusive, so its closing line sits one column earlier.
                g.fillRect (x1 - 1, 0, 1, height);
                // The bar along the top is at least one pixel wide, even when both ends round to
                // the same column.
                g.fillRect (x0, 0, std::max (x1 - x0, 1), 3);
            }

            g.setColour (Colours::marker.withMultipliedAlpha (0.9f));
            for (const auto& marker : markers.markers)
                g.fillRect (round (marker.position), 0, 1, height);
        }

        void paintSelection (juce::Graphics& g, const Scene& scene, double s, int height)
        {
            const auto selection = scene.document.getSelection();
            const auto x = (float) ((double) selection.getStart() / s);
            // A selection far shorter than a column still shows as one pixel.
            const auto w = (float) std::max ((double) selection.getLength() / s, 1.0);
            const auto& channels = scene.document.getSelectedChannels();
            g.setColour (Colours::selection);

            // Separate channel bands are drawn only for channel source 0 with channels picked;
            // otherwise the selection covers the full height.
            if (! channels.empty() && scene.document.getChannelSource() == 0)
            {
                // Bands are divided by the audio's channel count, with at least 1 to avoid a
                // division by zero.
                const float r = (float) height / (float) std::max (1, scene.state.audio.getNumChannels());
                for (const int i : channels)
                    g.fillRect (juce::Rectangle<float> (x, r * (float) i, w, r));
            }
            else
            {
                g.fillRect (juce::Rectangle<float> (x, 0.0f, w, (float) height));
            }
        }

        void paintInsertion (juce::Graphics& g, const Scene& scene, double s, juce::Range<float> box, int height)
        {
            const auto x = (float) std::floor ((double) scene.document.getSelection().getStart() / s);
            // Close to either side of the view box the dashes would merge with its 2-pixel frame,
            // so a background strip is laid under them first.
            if (std::abs (x - box.getStart()) <= 2.5f || std::abs (x - (box.getEnd() - 1.0f)) <= 2.5f)
            {
                g.setColour (Colours::overviewBg);
                g.fillRect (juce::Rectangle<float> (x, 0.0f, 1.0f, (float) height));
            }

            juce::RectangleList<float> dashes;
            // Four pixels drawn and two left open, from the top down.
            for (int y = 0; y < height; y += 6)
                dashes.addWithoutMerging ({ x, (float) y, 1.0f, 4.0f });

            g.setColour (Colours::insertion);
            g.fillRectList (dashes);
        }
    }

    //==============================================================================
    std::vector<SilenceSpan> getSilenceSpans (const std::vector<Range>& silences, double s, int width, double sampleRate)
    {
        std::vector<SilenceSpan> spans;
        // Written as negated comparisons so that NaN is refused along with zero and negative
        // values.
        if (! (s > 0.0) || ! (sampleRate > 0.0))
            return spans;

        for (const auto& silence : silences)
        {
            // Rounding outwards keeps short silences visible: at 2000 samples per pixel, 3000 to
            // 3500 becomes column 1.
            const int x0 = clampColumn (std::floor ((double) silence.getStart() / s), width);
            const int x1 = clampColumn (std::ceil ((double) silence.getEnd() / s), width);
            // Silences wholly outside the strip collapse to equal edges and are dropped. The
            // length comes from the samples, so the label doesn't suffer from the rounding to
            // columns.
            if (x0 < x1)
                spans.push_back ({ x0, x1, (double) silence.getLength() / sampleRate });
        }

        return spans;
    }

    juce::String getSilenceLabel (double seconds)
    {
        // Rounding comes before the choice of format: 59.5 becomes 60 and reads "1:00", 75.4 reads
        // "1:15" and 2.5 reads "2 s". Minutes aren't split into hours, so 3600 reads "60:00".
        const auto n = (int64) std::nearbyint (seconds);    // the default rounding: halves to even
        if (n > 59)
            return juce::String (n / 60) + ":" + juce::String (n % 60).paddedLeft ('0', 2);

        return juce::String (n) + " s";
    }

    juce::Range<float> getViewBox (const TimelineView& timeline, double s, int width)
    {
        const double start = timeline.viewStart / s;
        // The visible stretch is converted from time line pixels to samples, then to columns. With
        // s = 2000, 1000 pixels of 100 samples each take 50 columns. Deep zooms are held at 4 so
        // the box can still be seen.
        const double shown = std::max (timeline.samplesPerPixel * timeline.width / s, 4.0);
        // Cutting at the strip's edges can make the box narrower than that minimum.
        return { (float) std::max (start, 0.0), (float) std::min ((double) width, start + shown) };
    }

    void paint (juce::Graphics& g, juce::Rectangle<int> bounds, const Scene& scene)
    {
        g.fillAll (Colours::overviewBg);

        const int width = bounds.getWidth(), height = bounds.getHeight();
        const int64 length = scene.state.audio.getLength();
        // An empty document or strip gets the background alone; going on would give a scale of
        // zero or divide by zero.
        if (length <= 0 || width <= 0)
            return;

        const double s = (double) length / width;
        const auto& colours = scene.colours;

        const auto sections = scene.showSections ? paintSections (g, scene, s, width, height) : std::vector<juce::Colour>();

        std::vector<SilenceSpan> spans;
        if (colours.silenceDisplay != ContentColours::notAtAll && scene.hasAnalyser)
        {
            // These spans stay empty when silences aren't displayed, which turns the later silence
            // steps into no-ops.
            spans = getSilenceSpans (scene.silences, s, width, scene.state.audio.getSampleRate());
            paintSilences (g, spans, colours, height);
        }

        paintWaveform (g, scene, sections, spans, width, height);
        paintSilenceMarks (g, spans, colours, height);

        if (scene.showMarkers)
            paintMarkers (g, scene.state.markers, s, height);

        // A selection with length goes under the view box, while the insertion point of an empty
        // one is drawn after it, as its dashes must stay visible across the box's frame.
        if (! scene.document.getSelection().isEmpty())
            paintSelection (g, scene, s, height);

        const auto box = getViewBox (scene.timeline, s, width);
        if (box.getLength() >= 0.0f)
        {
            g.setColour (Colours::overviewBox);
            g.drawRect (juce::Rectangle<float> (box.getStart(), 0.0f, box.getLength(), (float) height), 2.0f);
        }

        if (scene.document.getSelection().isEmpty())
            paintInsertion (g, scene, s, box, height);

        // A negative position means no playhead is drawn. The darker line just to its right sets
        // it off from whatever lies beneath.
        if (scene.playheadX >= 0.0f)
        {
            const int x = (int) scene.playheadX;
            g.setColour (Colours::playhead);
            g.fillRect (x, 0, 1, height);
            g.setColour (Colours::playheadDark);
            g.fillRect (x + 1, 0, 1, height);
        }
    }
}
