/*
 * Checks what is laid over the waveform: marker, region and loop labels, found ranges, the row of
 * chords and keys, and the text and place of the cursor box. The painting tests fill an image with
 * the background, call one paint function and compare single pixels with expected colours, using
 * over() to work out the translucent ones. The cursor tests paint nothing and compare the returned
 * lines and rectangles. Timelines here run at one sample a pixel, so a pixel's x is the sample
 * position less the view's start.
 */
#include "views/WaveformOverlays.h"

#include "app/look/Colours.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;
        namespace O = WaveformOverlays;

        std::unique_ptr<TimelineView> makeTimelineView (int width, double start = 0.0, double spp = 1.0)
        {
            auto timeline = std::make_unique<TimelineView>();
            timeline->width = width;
            // A fixed length, far past the positions the tests use with it, so a test can choose
            // the view's start freely.
            timeline->documentLength = 1000000;
            timeline->viewStart = start;
            timeline->samplesPerPixel = spp;
            return timeline;
        }

        juce::Image paintedMarkers (const MarkerList& markers, const TimelineView& timeline)
        {
            auto image = makeImage (timeline.width, 200);
            juce::Graphics g (image);
            // The background goes down first because the expected label colours are computed as
            // blends over it.
            g.fillAll (Colours::background);
            O::paintMarkers (g, markers, timeline, timeline.width, 200, {});
            return image;
        }
    }

    TEST (WaveformOverlays, MarkerLabelsThatCollideStackOnDarkRows)
    {
        const juce::String name = "Second";
        const auto backdrop = over (Colours::background, juce::Colour (O::labelBackdrop));
        const float textWidth = juce::Font (11.0f).getStringWidthFloat (name);

        // The label of a marker at 110 collides with the one at 100, unless the first lies more
        // than 200 px left of the view and so is not drawn.
        struct Case { double firstX; bool stacked; };
        for (const auto& c : { Case { 100.0, true }, Case { -199.0, true }, Case { -201.0, false } })
        {
            const auto view = makeTimelineView (600, 1000.0);
            const auto& timeline = *view;
            MarkerList markers;
            // Forty letters make the label of a marker at x -199 long enough to reach the one at
            // 110, more than 300 px away. From x 100 a single letter is enough.
            const juce::String longName = juce::String::repeatedString ("W", c.firstX < 0 ? 40 : 1);
            // With the view starting at sample 1000, x -199 is sample 801 and x -201 is 799, one
            // on each side of the 200-px limit.
            markers.addMarker ((juce::int64) (1000 + c.firstX), longName, false);
            markers.addMarker (1110, name, false);
            const auto image = paintedMarkers (markers, timeline);

            const int backdropX = 110 + 10 + (int) textWidth;       // right of the text, inside the backdrop
            EXPECT_EQ (closeTo (image.getPixelAt (backdropX, 26), backdrop), c.stacked) << c.firstX;
            EXPECT_EQ (closeTo (image.getPixelAt (110 + 3, 21), backdrop), c.stacked) << c.firstX;      // from y 20
            EXPECT_FALSE (closeTo (image.getPixelAt (110 + 3, 19), backdrop)) << c.firstX;
            // The marker's own line is drawn whether or not its label had to move down.
            EXPECT_TRUE (closeTo (image.getPixelAt (110, 100), Colours::marker)) << c.firstX;
        }
    }

    // A marker whose label would land on a region's or the loop's label (drawn in the top row)
    // takes a dark row below; one clear of them stays on top.
    TEST (WaveformOverlays, AMarkerLabelOnARegionOrLoopLabelGoesBelowIt)
    {
        const auto backdrop = over (Colours::background, juce::Colour (O::labelBackdrop));
        struct Case { bool loop; double markerX; bool stacked; };
        const Case cases[] = {
            { false, 100.0, true },     // at the region's start
            { false, 120.0, true },     // on its label
            { false, 300.0, false },    // inside the bar, past its label
            { true, 100.0, true },      // at the loop's start
            { true, 300.0, false },
        };
        for (const auto& c : cases)
        {
            const auto view = makeTimelineView (600);
            MarkerList markers;
            // Each case sets either the loop or the region, over the same samples, so a collision
            // can come from that one label alone.
            if (c.loop)
                markers.loop = Loop { { 100, 400 } };
            else
                markers.addRegion ({ 100, 400 }, "Verse");
            markers.addMarker ((juce::int64) c.markerX, "Chorus", false);
            const auto image = paintedMarkers (markers, *view);
            const auto x = (int) c.markerX;
            EXPECT_EQ (closeTo (image.getPixelAt (x + 3, 21), backdrop), c.stacked) << c.markerX << (c.loop ? " loop" : " region");
        }
    }

    TEST (WaveformOverlays, FoundRangesAreDashedAndGoWithAnEmptyList)
    {
        const auto view = makeTimelineView (400);
        const auto& timeline = *view;
        const juce::Colour found (O::foundColour);

        // With startsOnly a range gives one dashed line at its start. Otherwise a second line
        // marks its end, and a half-transparent band joins them at the top, probed here at y 5
        // halfway between 50 and 150.
        for (const bool startsOnly : { true, false })
        {
            auto image = makeImage (400, 100);
            juce::Graphics g (image);
            g.fillAll (Colours::background);
            O::paintFound (g, { { 50, 150 } }, startsOnly, timeline, 100);

            // Dashes of 5 on and 4 off from y 18.
            for (int y = 18; y < 100; ++y)
                EXPECT_EQ (closeTo (image.getPixelAt (50, y), found, 6), (y - 18) % 9 < 5) << y;
            EXPECT_EQ (rowsOfColour (image, 150, found, 6).empty(), startsOnly);
            EXPECT_EQ (closeTo (image.getPixelAt (100, 5), over (Colours::background, found.withMultipliedAlpha (0.5f))), ! startsOnly);
        }

        auto image = makeImage (400, 100);
        juce::Graphics g (image);
        g.fillAll (Colours::background);
        O::paintFound (g, {}, true, timeline, 100);
        EXPECT_TRUE (rowsOfColour (image, 50, found, 6).empty());
    }

    TEST (WaveformOverlays, CursorBoxKeepsBesideThePointerInsideTheView)
    {
        // The ordinary line adds 24.3 px to the height and the one marked small adds 13.5.
        const std::vector<O::CursorLine> lines { { "0:01.000", {}, false }, { "", WordInContext { "a", "b", "c" }, true } };
        const int height = 38;      // ceil (24.3 + 13.5)

        struct Case { float x, y; juce::Rectangle<int> box; };
        // For a pointer at (100, 200) the box starts 12 px to its right at y 200 - 38 - 22 = 140
        // and is 52 px high, ending 8 px above the pointer. At x 792 the sum with 209 passes 1000,
        // so the box goes to the left, from 581 to 780, again 12 px away. Near the top there is no
        // room above, so it opens 16 px below the pointer, at 46.
        for (const auto& c : { Case { 100.0f, 200.0f, { 112, 200 - height - 22, 199, height + 14 } },
                               Case { 791.0f, 200.0f, { 112 + 691, 200 - height - 22, 199, height + 14 } },    // 791 + 209 = 1000
                               Case { 792.0f, 200.0f, { 792 - 211, 200 - height - 22, 199, height + 14 } },
                               Case { 100.0f, 30.0f, { 112, 46, 199, height + 14 } } })                         // 30 - 58 < 0
            EXPECT_EQ (O::placeCursorInfo ({ c.x, c.y }, lines, 1000), c.box) << c.x << " " << c.y;
    }

    TEST (WaveformOverlays, CursorInfoTellsTimeSelectionWordAndProblem)
    {
        Document document (makeConstant (1, 441000, 0.0f), {});
        document.setSelection ({ 44100, 88200 });
        document.setAnnotationLane (AnnotationLane::Kind::transcript, "Transcript",
                                    { { { 1000, 2000 }, "Hello" }, { { 2100, 3000 }, "there." } }, "Transcribe");

        // The source holds a pointer to this vector, so the vector must outlive it. The cursor at
        // 1500 is on the problem's first sample, which counts as inside.
        std::vector<Problem> problems { { Problem::click, { 1500, 1510 } } };
        O::CursorInfoSource source { document, 1500, false, TimeUnit::samples, true, true, &problems, 1.0 };

        // The order is position, word, problem. Sample 1500 lies in "Hello", 1000 to 2000, and the
        // following word is given as context although it starts only at 2100.
        auto lines = O::getCursorInfo (source);
        ASSERT_EQ (lines.size(), 3u);
        EXPECT_EQ (lines[0].text, "1500");
        ASSERT_TRUE (lines[1].parts.has_value());
        EXPECT_EQ (lines[1].parts->word, "Hello");
        EXPECT_EQ (lines[1].parts->after, "there.");
        EXPECT_TRUE (lines[1].small);
        EXPECT_EQ (lines[2].text, problems[0].describe());

        // The selection's range takes the place of the position and adds a line for its length,
        // 88200 - 44100 = 44100. The cursor, still at 1500, need not lie inside it.
        source.showSelection = true;
        source.showTranscript = source.showProblems = false;
        lines = O::getCursorInfo (source);
        ASSERT_EQ (lines.size(), 2u);
        EXPECT_EQ (lines[0].text, "44100 - 88200");
        EXPECT_EQ (lines[1].text, "Len 44100");
    }

    TEST (WaveformOverlays, ChordRowShowsFittingChordsTheHeardOneAndKeysFromTheLeftEdge)
    {
        DocumentState state (makeConstant (1, 100000, 0.0f), {});
        state.annotations.addLane ("Chords", AnnotationLane::Kind::chords,
                                   { { { 0, 100 }, "C" }, { { 100, 110 }, "G:min7" }, { { 200, 400 }, "A:min" } }, 0);
        state.annotations.addLane ("Keys", AnnotationLane::Kind::keys, { { { 0, 1000 }, "C major" } }, 0);

        EXPECT_EQ (O::findChordAt (state, 105), std::optional<O::Range> ({ 100, 110 }));
        // 150 falls in the gap between 110 and 200, and no neighbouring chord is taken instead.
        EXPECT_EQ (O::findChordAt (state, 150), std::nullopt);
        // These two values pin down how halves are treated: rounding away from zero would give 3
        // and -2, cutting off the fraction 2 and -1, and neither matches 2 and -2.
        EXPECT_EQ (O::semitonesOf (2.5), 2);
        EXPECT_EQ (O::semitonesOf (-1.5), -2);

        // A start of 50 puts the chords at x -50 to 50, 50 to 60 and 150 to 350. The key begins at
        // x -50, so it has to be marked at the left edge instead.
        const auto view = makeTimelineView (500, 50.0);       // the key starts left of the view
        const auto& timeline = *view;
        auto image = makeImage (500, 40);
        juce::Graphics g (image);
        g.fillAll (Colours::background);
        O::paintChords (g, state, O::Range (200, 400), 0, timeline, 500);

        EXPECT_TRUE (closeTo (image.getPixelAt (0, 25), Colours::keyChange));
        EXPECT_TRUE (closeTo (image.getPixelAt (250, 18), Colours::laneDivider));
        EXPECT_TRUE (closeTo (image.getPixelAt (150, 25), over (Colours::background, Colours::rulerText.withMultipliedAlpha (0.35f))));

        // One pixel near the colour is enough to count as text, with a wide tolerance for
        // antialiased glyphs. Rows 19 to 32 leave out the divider at 18. The image is captured by
        // reference, so calls after the reassignment below read the new picture.
        const auto textIn = [&] (int from, int to, juce::Colour colour)
        {
            for (int x = from; x < to; ++x)
                for (int y = 19; y < 33; ++y)
                    if (closeTo (image.getPixelAt (x, y), colour, 30))
                        return true;
            return false;
        };
        EXPECT_TRUE (textIn (153, 340, juce::Colours::white));       // the heard chord
        EXPECT_FALSE (textIn (51, 60, Colours::rulerText));          // a 10-px chord shows its tick alone

        // At a key change the chord that starts there is named after the key's label, not under it.
        DocumentState changing (makeConstant (1, 100000, 0.0f), {});
        changing.annotations.addLane ("Chords", AnnotationLane::Kind::chords, { { { 0, 300 }, "C" }, { { 300, 600 }, "G" } }, 0);
        changing.annotations.addLane ("Keys", AnnotationLane::Kind::keys,
                                      { { { 0, 300 }, "C major" }, { { 300, 1000 }, "G major" } }, 0);
        const auto whole = makeTimelineView (500);
        // A Graphics stays bound to the image it was made with, so g would still draw into the
        // previous picture and the new one needs its own.
        image = makeImage (500, 40);
        juce::Graphics h (image);
        h.fillAll (Colours::background);
        O::paintChords (h, changing, std::nullopt, 0, *whole, 500);
        // The chord and the key both start at 300, so the search begins past the measured width of
        // the key's label. Text found there can't be the label itself.
        const auto labelEnd = 300 + (int) juce::Font (11.0f, juce::Font::bold).getStringWidthFloat ("Key G") + 8;
        EXPECT_TRUE (closeTo (image.getPixelAt (300, 25), Colours::keyChange));
        EXPECT_TRUE (textIn (labelEnd + 1, 500, Colours::rulerText));
    }
}
