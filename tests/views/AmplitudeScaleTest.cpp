/*
 * Checks the vertical scale of the track rows: which tick values a row of a given height gets, how
 * a tick is worded at a zoom, when the scale asks to be painted again and where its ink lands. The
 * first two are static calls fed from tables. The other tests build a document and a timeline, put
 * a scale on them, paint it into an image, and then question the scale, read the pixels or save
 * the picture.
 */
#include "views/AmplitudeScale.h"

#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    using namespace test;

    TEST (AmplitudeScale, TicksByRowHeight)
    {
        // The row height picks the steps: halves at 60 px, whole values at 59 and 30 px, and just
        // the zero line at 29 px and at no height. The 60 px pair shows that -1 is listed when the
        // row is the last one and left out otherwise.
        struct Case { int height; bool last; std::vector<float> ticks; };
        for (const auto& c : { Case { 60, false, { 1.0f, 0.5f, 0.0f, -0.5f } }, Case { 60, true, { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f } },
                               Case { 59, false, { 1.0f, 0.0f } }, Case { 30, true, { 1.0f, 0.0f, -1.0f } },
                               Case { 29, true, { 0.0f } }, Case { 0, false, { 0.0f } } })
            EXPECT_EQ (AmplitudeScale::getTicks (c.height, c.last), c.ticks) << c.height << " " << c.last;
    }

    TEST (AmplitudeScale, LabelsArePercentagesOfFullScaleAtTheZoom)
    {
        struct Case { float value, zoom; const char* label; };
        // A label is the size of value / zoom * 100 without its sign, with one decimal below 10:
        // 0.5 at zoom 4 is 12.5 and reads "13", 1 at zoom 16 is 6.25 and reads "6.3". Zero stays a
        // plain "0".
        for (const auto& c : { Case { 1.0f, 1.0f, "100" }, Case { -0.5f, 1.0f, "50" }, Case { 0.0f, 4.0f, "0" },
                               Case { 1.0f, 4.0f, "25" }, Case { 0.5f, 4.0f, "13" }, Case { 1.0f, 16.0f, "6.3" },
                               Case { -0.5f, 16.0f, "3.1" }, Case { 1.0f, 10.0f, "10" }, Case { 0.5f, 64.0f, "0.8" },
                               Case { 1.0f, 1.5f, "67" } })
            EXPECT_EQ (AmplitudeScale::getLabel (c.value, c.zoom), c.label) << c.value << " at " << c.zoom;
    }

    TEST (AmplitudeScale, OnlyZoomAndTrackScrollAskForAPaint)
    {
        Document document (makeConstant (2, 100000, 0.0f), {});
        TimelineView timeline;
        timeline.setWidth (1000);
        timeline.setDocumentLength (100000);
        AmplitudeScale scale (document, timeline);
        scale.setSize (48, 400);

        auto image = makeImage (48, 400);
        {
            // One paint comes first, because the answers below are about what has changed since
            // then.
            juce::Graphics g (image);
            scale.paint (g);
        }
        EXPECT_FALSE (scale.needsRepaint());

        timeline.setView (5000.0, 10.0);
        EXPECT_FALSE (scale.needsRepaint());
        timeline.trackScroll = 3;
        EXPECT_TRUE (scale.needsRepaint());
        // Back to the painted value, so that the zoom is the one difference left.
        timeline.trackScroll = 0;
        timeline.setVerticalZoom (4.0f);
        EXPECT_TRUE (scale.needsRepaint());
    }

    TEST (AmplitudeScale, FullScaleLabelsStayWholeInsideTheLanes)
    {
        Document document (makeConstant (2, 100000, 0.0f), {});
        TimelineView timeline;
        AmplitudeScale scale (document, timeline);
        scale.setSize (48, 400);
        auto image = makeImage (48, 400);
        {
            juce::Graphics g (image);
            scale.paint (g);
        }
        savePicture (image, "amplitude-scale-edges.png");

        // Rows holding label ink (left of the tick marks and the divider).
        const auto inked = [&image] (int y)
        {
            for (int x = 0; x < image.getWidth() - 6; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.25f)
                    return true;
            return false;
        };
        const int lanesTop = 18, lanesBottom = 400;
        int first = lanesTop;
        // Both scans have a limit, so a blank picture ends them at 60 and 340, outside the ranges
        // checked below.
        while (first < 60 && ! inked (first))
            ++first;
        int last = lanesBottom - 1;
        while (last > 340 && ! inked (last))
            --last;
        EXPECT_GT (first, lanesTop) << "the first row's 100 starts below the lanes' top edge, not cut by it";
        EXPECT_LT (first, lanesTop + 8);
        EXPECT_LT (last, lanesBottom - 1) << "the last row's 100 ends above the bottom edge";
        EXPECT_GT (last, lanesBottom - 9);
        int height = 0;
        // Pixels outside an image read as transparent, so the count ends at the image's bottom at
        // the latest.
        while (inked (first + height))
            ++height;
        EXPECT_GE (height, 6) << "the whole label, not its lower half";
    }

    TEST (AmplitudeScale, Screenshot)
    {
        // A stereo document with a mono track at zooms 1, 4 and 16: rows of 60 px and more.
        Document document (makeConstant (2, 100000, 0.0f), {});
        document.addTrack ("Track 1", makeConstant (1, 100000, 0.0f), false);

        // Each scale is 48 px wide in a 56 px column, which leaves 8 px of grey between the zooms.
        auto picture = makeImage (3 * 56, 500);
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::darkgrey);

        int x = 0;
        for (const float zoom : { 1.0f, 4.0f, 16.0f })
        {
            TimelineView timeline;
            timeline.setVerticalZoom (zoom);
            AmplitudeScale scale (document, timeline);
            scale.setSize (48, 500);
            auto image = makeImage (48, 500);
            {
                juce::Graphics ig (image);
                scale.paint (ig);
            }
            g.drawImageAt (image, x, 0);
            x += 56;
        }

        savePicture (picture, "amplitude-scale.png");
    }
}
