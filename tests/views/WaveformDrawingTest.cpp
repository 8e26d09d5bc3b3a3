/*
 * Paints document lanes into an image and reads pixels back to check the shape, colour and
 * coverage of what is drawn. Several tests fill a document with a square or a constant, whose
 * columns can be worked out by hand, set up a Painting at a given zoom and call paint(), which
 * lays out the lanes, paints them and can add the selection on top. Its pending flag then tells
 * whether an overview was still missing. The last two tests need no document: they draw the same
 * shapes with plain JUCE calls and with the batched helpers, and demand identical pixels.
 */
#include "views/WaveformDrawing.h"

#include "app/look/Colours.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;

        /** One paint of the lanes of a document into an image of the view's size. */
        struct Painting
        {
            // Held by reference, so the document must outlive the painting. State and mixer are
            // read at each paint(), so changes made between two paints show in the second.
            Document& document;
            TimelineView timeline;
            juce::Image image;
            // Kept between paints, as the image is: a second paint() reuses the buffers and draws
            // over the first picture.
            WaveformDrawing::Buffers buffers;
            bool pending = false;

            Painting (Document& d, int width, int height, double spp, double start = 0.0)
                : document (d), image (makeImage (width, height))
            {
                timeline.width = width;
                timeline.documentLength = d.getState()->audio.getLength();
                timeline.samplesPerPixel = spp;
                timeline.viewStart = start;
            }

            void paint (bool selection = false)
            {
                const auto state = document.getState();
                const auto mixer = document.getMixer()->snapshot();
                const juce::Rectangle<int> bounds (image.getWidth(), image.getHeight());
                // The top 18 px are left out of the lanes. A test that lays out rows itself must
                // use the same rectangle, or its y positions won't match the picture.
                const auto lanes = layoutTrackLanes (*state, bounds.withTrimmedTop (18), 0);
                const WaveformDrawing::Scene scene { *state, *state, mixer, lanes, timeline, bounds, 18, {}, nullptr };

                juce::Graphics g (image);
                pending = WaveformDrawing::paintLanes (g, scene, buffers);
                if (selection)
                    WaveformDrawing::paintSelection (g, scene, document);
            }

            juce::Colour at (int x, int y) const    { return image.getPixelAt (x, y); }
        };
    }

    TEST (WaveformDrawing, ColumnsOfAFullScaleSquareSpanTheRowLessOnePixelEachSide)
    {
        // A half period of 25 samples puts two whole periods into each 100-sample column, so every
        // column reaches both +1 and -1.
        Document document (makeSquare (1, 200000, 25), {});
        Painting painting (document, 1000, 300, 100.0);
        painting.paint();

        // One mono row from y 18 to 299: the waveform runs from 19 to 298 in every column.
        for (int x : { 0, 1, 250, 501, 998, 999 })
        {
            const auto rows = rowsOfColour (painting.image, x, Colours::waveform, 8);
            ASSERT_FALSE (rows.empty()) << x;
            EXPECT_EQ (rows.front(), 19) << x;
            EXPECT_EQ (rows.back(), 298) << x;
            // 298 - 19 + 1 = 280, so with the first and last rows fixed, the count also rules out
            // gaps between them.
            EXPECT_EQ (rows.size(), 280u) << x;
        }

        EXPECT_FALSE (painting.pending);
    }

    TEST (WaveformDrawing, ColumnsFromOneSamplePerPixelLinesBelowItDotsBelowAFifth)
    {
        // A constant 0.5 in a 282-px row centred at 159: a column is a 1-px bar at 89 (half
        // height 140); a sample line is a 1.2-px stroke at 90 (scale 138); a dot reaches 91.
        Document document (makeConstant (1, 100000, 0.5f), {});
        // Anything clearly different from the background counts, so a row that a stroke covers
        // only in part is included. The check of row 89 against the waveform colour needs full
        // coverage instead.
        const auto waveformAt = [] (const Painting& p, int x, int y) { return ! closeTo (p.at (x, y), Colours::background, 40); };

        // Which rows a paint reaches at x 500 (on sample 500, 100 and 95): 89 filled wholly, and
        // 88, 90 and 91 touched.
        struct Case { double spp; bool full89, at88, at90, at91; };
        // A 1.2-px line at y 90 covers 89.4 to 90.6, which is 60% of rows 89 and 90 and nothing of
        // 88 or 91. Columns are used at 1.0 itself, and dots only strictly below 0.2, where 0.2
        // still gives a bare line.
        for (const auto& c : { Case { 1.0, true, false, false, false },         // a column
                               Case { 0.999, false, false, true, false },       // a line
                               Case { 0.2, false, false, true, false },
                               Case { 0.19, true, true, true, true } })         // a line with dots
        {
            Painting painting (document, 1000, 300, c.spp);
            painting.paint();

            EXPECT_EQ (closeTo (painting.at (500, 89), Colours::waveform, 8), c.full89) << c.spp;
            EXPECT_EQ (waveformAt (painting, 500, 88), c.at88) << c.spp;
            EXPECT_EQ (waveformAt (painting, 500, 90), c.at90) << c.spp;
            EXPECT_EQ (waveformAt (painting, 500, 91), c.at91) << c.spp;
        }
    }

    TEST (WaveformDrawing, AMutedTrackIsDrawnAtThirtyPercentAndNamedSo)
    {
        Document document (makeSquare (1, 200000, 25), {});
        document.addTrack ("Track 1", makeSquare (1, 200000, 25), false);
        // The controls are copied, changed and set back under the track's id, 1. This has to
        // happen before paint(), which takes the mixer snapshot.
        auto controls = document.getMixer()->get (1);
        controls.muted = true;
        document.getMixer()->set (1, controls);

        Painting painting (document, 1000, 400, 100.0);
        painting.paint();

        const auto state = document.getState();
        const auto lanes = layoutTrackLanes (*state, { 0, 18, 1000, 382 }, 0);
        ASSERT_EQ (lanes.size(), 2u);
        // A full-scale column nearly fills its row, so a point 20 px below the centre lies on the
        // waveform in both lanes.
        const int mainY = lanes[0].bounds.getCentreY() + 20, trackY = lanes[1].bounds.getCentreY() + 20;

        EXPECT_TRUE (closeTo (painting.at (500, mainY), Colours::waveform, 4));
        EXPECT_TRUE (closeTo (painting.at (500, trackY), over (Colours::background, Colours::waveform.withMultipliedAlpha (0.3f)), 4));
        EXPECT_EQ (WaveformDrawing::getLaneName (*state, document.getMixer()->snapshot(), lanes[1]), "Track 1  (muted)");
        EXPECT_EQ (WaveformDrawing::getLaneName (*state, document.getMixer()->snapshot(), lanes[0]), lanes[0].name);
    }

    TEST (WaveformDrawing, SelectionCoversTheTargetedRowsOrTheWholeView)
    {
        Document document (makeSquare (1, 200000, 25), {});
        document.addTrack ("Two", makeConstant (2, 200000, 0.0f), false);
        document.setSelection ({ 10000, 20000 });          // x 100 to 200 at 100 samples a pixel

        const auto state = document.getState();
        const auto lanes = layoutTrackLanes (*state, { 0, 18, 1000, 582 }, 0);
        ASSERT_EQ (lanes.size(), 3u);

        const auto selected = [] (const Painting& p, int x, int y)
        {
            // 300 px are 30000 samples, or 600 whole periods of the square, so both columns hold
            // the same waveform and only the selection can make them differ.
            const auto with = p.at (x, y), without = p.at (x + 300, y);     // the same lane outside the selection
            return with != without;
        };

        {
            Painting painting (document, 1000, 600, 100.0);
            painting.paint (true);
            EXPECT_TRUE (selected (painting, 150, 5));                      // the marker lane too
            for (const auto& row : lanes)
                EXPECT_TRUE (selected (painting, 150, row.bounds.getY() + 5));
            EXPECT_FALSE (selected (painting, 201, 5));
        }

        // Channels count from 0, so this is the track's second channel and the third row, after
        // the main audio's single row and the track's first. With a channel targeted, the marker
        // lane is no longer covered either.
        document.setSelectedChannels ({ 1 }, state->tracks[0].id);
        {
            Painting painting (document, 1000, 600, 100.0);
            painting.paint (true);
            EXPECT_FALSE (selected (painting, 150, 5));
            EXPECT_FALSE (selected (painting, 150, lanes[0].bounds.getY() + 5));
            EXPECT_FALSE (selected (painting, 150, lanes[1].bounds.getY() + 5));
            EXPECT_TRUE (selected (painting, 150, lanes[2].bounds.getY() + 5));
        }

        document.setSelectedChannels ({}, 0);
        document.setSelection ({ 12345, 12345 });           // x 123.45
        {
            Painting painting (document, 1000, 600, 100.0);
            painting.paint (true);
            const auto dashes = rowsOfColour (painting.image, 123, Colours::insertion);
            ASSERT_FALSE (dashes.empty());
            // Dashes of 4 px with gaps of 2 start at y 0: rows 0 to 3 are drawn, 4 and 5 are not,
            // 6 to 9 are again. Although x is 123.45, the line keeps to column 123 and leaves
            // nothing in 124.
            for (int y = 0; y < 600; ++y)
                EXPECT_EQ (closeTo (painting.at (123, y), Colours::insertion), y % 6 < 4) << y;
            EXPECT_TRUE (rowsOfColour (painting.image, 124, Colours::insertion).empty());
        }
    }

    TEST (WaveformDrawing, OverviewsStillBuildingLeaveThePaintPending)
    {
        juce::AudioBuffer<float> buffer (1, 100000);
        buffer.clear();
        // Unlike makeAudio(), this makes no buildPeaks() call, so the overview is missing at the
        // first paint.
        Document document (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0)), {});

        Painting painting (document, 100, 100, 1000.0);
        painting.paint();
        EXPECT_TRUE (painting.pending);

        for (const auto& workspace : document.getState()->audio.getWorkspaces())
            workspace->buildPeaks ({});
        // The same Painting is used again, so buffers left by the unfinished paint must not keep
        // it pending.
        painting.paint();
        EXPECT_FALSE (painting.pending);
    }
}

namespace varn
{
    TEST (WaveformDrawing, ColumnsFilledInRunsLeaveTheSamePixelsAsColumnByColumn)
    {
        // Touching columns of noisy heights, gaps, a 1 px column and one that shares no row
        // with its neighbour; a translucent colour shows any pixel filled twice.
        juce::Random random (7);
        juce::RectangleList<int> columns;
        for (int x = 0; x < 300; ++x)
        {
            if (x % 97 == 50)
                continue;
            // Column 120 covers rows 90 to 94 and column 121 a single row between 20 and 34, so
            // they touch sideways but share no row. Columns 50, 147 and 244 are missing. The
            // tallest possible column, 34 + 69, ends at 103, inside the 120-px image.
            const int top = x == 120 ? 90 : 20 + random.nextInt (15);
            const int height = x == 121 ? 1 : x == 120 ? 5 : 40 + random.nextInt (30);
            // Merging could join neighbouring rectangles, and fillColumns() would then no longer
            // be given single columns.
            columns.addWithoutMerging ({ x, top, 1, height });
        }

        // The alpha 0x99 is 60%. A pixel filled twice would be covered 84% (0.6 + 0.4 * 0.6) and
        // fail the exact comparison below.
        const auto colour = juce::Colour (0x996080ff);
        juce::Image single (juce::Image::RGB, 300, 120, true), runs (juce::Image::RGB, 300, 120, true);
        {
            juce::Graphics g (single);
            g.setColour (colour);
            for (const auto& r : columns)
                g.fillRect (r);
        }
        {
            juce::Graphics g (runs);
            g.setColour (colour);
            WaveformDrawing::fillColumns (g, columns);
        }

        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 300; ++x)
                ASSERT_EQ (single.getPixelAt (x, y), runs.getPixelAt (x, y)) << x << ", " << y;
    }

    TEST (WaveformDrawing, DashesFilledAsOnePathLeaveTheSamePixelsAsDashByDash)
    {
        // Horizontal at a fractional height, slanted, and one ending inside a dash, in ARGB
        // and RGB images with a translucent colour.
        const float dashes[] { 6.0f, 4.0f };
        // At y 20.4 and 0.9 px thick, the first line spans 19.95 to 20.85, so two rows are covered
        // in part and the antialiasing has to agree as well. The third is 63 px long: six periods
        // of 10 px, then 3 px of a 6-px dash.
        const juce::Line<float> lines[] { { 0.0f, 20.4f, 297.0f, 20.4f }, { 3.5f, 40.0f, 290.0f, 95.0f }, { 10.0f, 110.0f, 73.0f, 110.0f } };

        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (const float thickness : { 0.9f, 1.5f })
            {
                juce::Image single (format, 300, 120, true), path (format, 300, 120, true);
                for (const auto& line : lines)
                {
                    juce::Graphics a (single), b (path);
                    a.setColour (juce::Colour (0x8cf2c94c));
                    b.setColour (juce::Colour (0x8cf2c94c));
                    a.drawDashedLine (line, dashes, 2, thickness);
                    WaveformDrawing::drawDashedLine (b, line, dashes, 2, thickness);
                }

                for (int y = 0; y < 120; ++y)
                    for (int x = 0; x < 300; ++x)
                        ASSERT_EQ (single.getPixelAt (x, y), path.getPixelAt (x, y)) << x << ", " << y << " thickness " << thickness;
            }
    }
}
