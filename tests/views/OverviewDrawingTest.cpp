/*
 * Checks the drawing functions of the overview strip without the component around them: the
 * wording of silence lengths, the room a label needs, what each silence display leaves of the
 * waveform, and the size of the box that marks the visible part. The painting tests share a
 * fixture that computes the mix columns once. A test changes its colours and silences, then
 * paints, and compares single pixels with the colours expected from blending.
 */
#include "views/OverviewDrawing.h"

#include "app/look/Colours.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;
        namespace O = OverviewDrawing;

        /** A 100-s square document at 1000 Hz drawn 1000 px wide: 100 samples a pixel, 10 px a second. */
        struct Strip
        {
            Document document { makeSquare (1, 100000, 3), {} };
            TimelineView timeline;
            WaveformSummary::Columns mix;
            std::vector<O::Range> silences;
            ContentColours colours;

            Strip()
            {
                // The fields are set directly, so no setter adjusts them. 500 px at 20 samples
                // each is a view of 10,000 samples, or 100 px of the strip.
                timeline.width = 500;
                timeline.documentLength = 100000;
                timeline.samplesPerPixel = 20.0;
                // The fourth and fifth arguments set the scale for the whole fixture: 1000 columns
                // of 100 samples cover the document, so sample 20000 lies at x 200.
                WaveformSummary::computeMix (*document.getState(), {}, 0.0, 100.0, 1000, mix);
            }

            juce::Image paint (int height = 60)
            {
                auto image = makeImage (1000, height);
                juce::Graphics g (image);
                // Held in a local for the whole paint, as the scene is built from what it points
                // to.
                const auto state = document.getState();
                const O::Scene scene { *state, document, mix, silences, true, colours, true, true, timeline, -1.0f };
                O::paint (g, image.getBounds(), scene);
                return image;
            }
        };
    }

    TEST (OverviewDrawing, SilenceLabelsInMinutesAboveAMinute)
    {
        // Seconds are rounded before the form is chosen, so 59.5 becomes 60 and reads "1:00", not
        // "60 s". Halves go to the even second: 60.5 gives 60, 61.5 gives 62. Minutes run on past
        // an hour, as in "62:05".
        struct Case { double seconds; const char* label; };
        for (const auto& c : { Case { 75.0, "1:15" }, Case { 42.0, "42 s" }, Case { 59.4, "59 s" }, Case { 59.5, "1:00" },
                               Case { 60.5, "1:00" }, Case { 61.5, "1:02" }, Case { 3.0, "3 s" }, Case { 3725.0, "62:05" } })
            EXPECT_EQ (O::getSilenceLabel (c.seconds), c.label) << c.seconds;
    }

    TEST (OverviewDrawing, SilenceLabelsNeedTheirWidthAndSixPixels)
    {
        // Spans of a few pixels (100 samples each at 44.1 kHz) are labelled "0 s": with 7 px to
        // spare its box is drawn, with 6 not.
        const int w = juce::roundToInt (juce::Font (10.0f).getStringWidthFloat ("0 s"));

        for (const int spare : { 7, 6 })
        {
            Strip strip;
            strip.colours.silenceDisplay = ContentColours::band;
            strip.colours.showSilenceLengths = true;
            const int span = w + spare;
            strip.silences = { { 20000, 20000 + span * 100 } };
            // Guards the premise: a span only reads "0 s" below half a second, so a much wider
            // font would make the width measured above the wrong one.
            ASSERT_EQ (O::getSilenceLabel (span * 100 / 44100.0), "0 s");
            const auto image = strip.paint();

            // The box is w + 4 wide and centred on the span, so w cancels out: its left edge is
            // 200 + spare / 2 - 2, which is 201 after rounding down for both cases. The pixel one
            // further in shows the background if the box was drawn, and the band if not.
            const int boxLeft = (int) std::floor (200.0 + span * 0.5 - (w + 4) * 0.5);
            EXPECT_EQ (closeTo (image.getPixelAt (boxLeft + 1, 25), Colours::overviewBg), spare > 6) << spare;
        }
    }

    TEST (OverviewDrawing, SilenceDisplaysHideOrKeepTheWaveform)
    {
        const auto waveformIn = [] (const juce::Image& image, int from, int to)
        {
            // One matching pixel is enough. The tolerance of 6 allows for rounding in the blend.
            for (int x = from; x < to; ++x)
                for (int y = 5; y < 55; ++y)
                    if (closeTo (image.getPixelAt (x, y), over (Colours::overviewBg, Colours::waveform.withMultipliedAlpha (0.85f)), 6))
                        return true;
            return false;
        };

        struct Case { int display; bool waveformInSilence; float lineAlpha; };
        for (const auto& c : { Case { ContentColours::cutOut, false, 0.35f }, Case { ContentColours::notAtAll, true, 0.0f },
                               Case { ContentColours::band, false, 0.9f }, Case { ContentColours::hatched, false, 0.9f } })
        {
            Strip strip;
            strip.colours.silenceDisplay = c.display;
            strip.silences = { { 30000, 40000 } };      // x 300 to 400
            const auto image = strip.paint();

            EXPECT_TRUE (waveformIn (image, 100, 200)) << c.display;
            // The probe stays 10 px inside the silence, so its edges cannot count as waveform.
            EXPECT_EQ (waveformIn (image, 310, 390), c.waveformInSilence) << c.display;

            // Row 30 is the middle of the 60 px strip, where the cut-out silence has a faint line
            // over black.
            if (c.display == ContentColours::cutOut)
                EXPECT_TRUE (closeTo (image.getPixelAt (350, 30), over (juce::Colours::black, strip.colours.silence.withMultipliedAlpha (0.35f)), 4));
        }
    }

    TEST (OverviewDrawing, TheViewBoxIsNeverNarrowerThanFourPixels)
    {
        TimelineView timeline;
        timeline.width = 1000;
        timeline.documentLength = 3600 * 44100;
        timeline.samplesPerPixel = 0.5;
        timeline.viewStart = 1800.0 * 44100;
        // Samples per overview pixel: an hour on 1000 px gives 158,760. The 500 samples in view
        // would be about 0.003 px wide, so the minimum decides the length while the start stays at
        // its true place, 500.
        const double s = 3600.0 * 44100 / 1000;

        const auto box = O::getViewBox (timeline, s, 1000);
        EXPECT_FLOAT_EQ (box.getStart(), 500.0f);
        EXPECT_FLOAT_EQ (box.getLength(), 4.0f);

        timeline.samplesPerPixel = 100.0 * 44100 / 1000;   // 100 s in view
        EXPECT_NEAR (O::getViewBox (timeline, s, 1000).getLength(), 1000.0f / 36.0f, 0.001f);
    }
}
