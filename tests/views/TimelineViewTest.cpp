/*
 * Checks the rules by which the timeline turns requests into a valid view, given by a start sample
 * and a number of samples per pixel. Most tests go through a table: each case gets a new view with
 * a known length, width and position, makes one call and compares the resulting start and scale.
 * The last test attaches a listener and counts broadcasts. These arrive through the message queue,
 * so it lets messages run after each step.
 */
#include "views/TimelineView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A time line of that length and width (no change is pending to listeners yet). */
        struct View : TimelineView
        {
            View (juce::int64 length, int newWidth)
            {
                // The setters are used, not the fields, so the view starts out within its limits.
                setDocumentLength (length);
                setWidth (newWidth);
            }
        };

        struct Listener : juce::ChangeListener
        {
            int calls = 0;
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        };

        void deliverMessages()
        {
            // The condition never holds, so messages run for the whole 20 ms. Change broadcasts
            // are asynchronous, and several sent before a delivery arrive as one call.
            test::runMessagesUntil ([] { return false; }, 20);
        }
    }

    TEST (TimelineView, NormalisesEveryView)
    {
        // The scale is limited to length / width, here 1000 / 100 = 10, and the start to length -
        // width * scale, here 1000 - 100 = 900. For an empty document the first limit would be 0,
        // so the minimum of 1/64 wins.
        struct Case { juce::int64 length; int width; double start, spp; double wantStart, wantSpp; };
        const Case cases[] = {
            { 1000, 100, 0.0, 20.0, 0.0, 10.0 },            // never zoomed out past the document
            { 1000, 100, -5.0, 0.001, 0.0, 1.0 / 64.0 },    // never before 0 or below 1/64
            { 1000, 100, 990.0, 1.0, 900.0, 1.0 },          // never scrolled past the end
            { 0, 100, 50.0, 4.0, 0.0, 1.0 / 64.0 },         // an empty document
        };
        for (auto& c : cases)
        {
            View view (c.length, c.width);
            view.setView (c.start, c.spp);
            EXPECT_DOUBLE_EQ (view.viewStart, c.wantStart) << c.length << " " << c.start << " " << c.spp;
            EXPECT_DOUBLE_EQ (view.samplesPerPixel, c.wantSpp) << c.length << " " << c.start << " " << c.spp;
        }
    }

    TEST (TimelineView, WidthZoomAndVisibleRange)
    {
        TimelineView view;
        // A width of at least 1 keeps length / width defined.
        view.setWidth (0);
        EXPECT_EQ (view.width, 1);
        view.setWidth (-3);
        EXPECT_EQ (view.width, 1);

        view.setVerticalZoom (100.0f);
        EXPECT_EQ (view.verticalZoom, 64.0f);
        view.setVerticalZoom (0.5f);
        EXPECT_EQ (view.verticalZoom, 1.0f);

        View shown (1000, 3);
        // 3 px at 0.5 samples show 1.5 samples, from 10.5 to 12. The start is rounded down, so a
        // partly visible sample counts.
        shown.setView (10.5, 0.5);
        EXPECT_EQ (shown.getVisibleRange(), juce::Range<juce::int64> (10, 12));
    }

    TEST (TimelineView, ShowRangeFillsTheWidthWithMargins)
    {
        View view (1000000, 104);
        // The margin is 2% of the range on each side: 1000 samples become 1040, which on 104 px is
        // 10 a pixel, and the start moves back by 20.
        view.showRange ({ 1000, 2000 });
        EXPECT_DOUBLE_EQ (view.samplesPerPixel, 10.0);
        EXPECT_DOUBLE_EQ (view.viewStart, 980.0);

        // An empty range has no length to fit, so the view stays where it was.
        view.showRange ({ 5000, 5000 });
        EXPECT_DOUBLE_EQ (view.viewStart, 980.0);
    }

    TEST (TimelineView, RevealRangeKeepsTheZoomUnlessTheRangeDoesNotFit)
    {
        // A view of 1,000 samples at 10 a pixel, from 5,000.
        struct Case { juce::int64 start, end; double wantStart, wantSpp; };
        // Centring puts the middle of the range 500 samples after the start: 20,100 - 500 =
        // 19,600. The last case has the same 2% margins as showRange(): 2080 samples on 100 px are
        // 20.8 each, from 100 - 40 = 60.
        const Case cases[] = {
            { 5200, 5400, 5000.0, 10.0 },       // in view: nothing moves
            { 5300, 5300, 5000.0, 10.0 },       // a position in view
            { 20000, 20200, 19600.0, 10.0 },    // out of view: centred, same zoom
            { 80000, 80000, 79500.0, 10.0 },    // a position out of view: never zoomed to one sample
            { 100, 2100, 60.0, 20.8 },          // wider than the view: zoomed out to hold it
        };
        for (const auto& c : cases)
        {
            View view (1000000, 100);
            view.setView (5000.0, 10.0);
            view.revealRange ({ c.start, c.end });
            EXPECT_DOUBLE_EQ (view.viewStart, c.wantStart) << c.start << "-" << c.end;
            EXPECT_DOUBLE_EQ (view.samplesPerPixel, c.wantSpp) << c.start << "-" << c.end;
        }
    }

    TEST (TimelineView, FollowsPlaybackByPagesOrContinuously)
    {
        struct Case { bool continuous; juce::int64 position; double wantStart; };
        // The view shows 1000 up to, but not including, 2000. Paging leaves 20 samples before the
        // position: 2000 gives 1980, and a jump back to 900 gives 880. Continuous following keeps
        // the position in the middle, 1600 - 500 = 1100, but at 1400 it does not pull the view
        // back to 900.
        const Case cases[] = {
            { false, 2000, 1980.0 }, { false, 1999, 1000.0 }, { false, 900, 880.0 },
            { true, 1600, 1100.0 }, { true, 1400, 1000.0 },
            { false, 99990, 99000.0 }, { true, 99990, 99000.0 },     // stops at the last full screen
        };
        for (auto& c : cases)
        {
            View view (100000, 100);
            view.setView (1000.0, 10.0);
            view.followPlayback (c.position, c.continuous);
            EXPECT_DOUBLE_EQ (view.viewStart, c.wantStart) << c.continuous << " " << c.position;
        }
    }

    TEST (TimelineView, ZoomKeepsThePositionUnderItsPixel)
    {
        View view (100000, 100);
        view.setView (1000.0, 10.0);
        // Sample 1500 is at pixel 50. A factor of 2 halves the scale to 5, so the start becomes
        // 1500 - 50 * 5 = 1250.
        view.zoomAround (2.0, 1500.0);
        EXPECT_DOUBLE_EQ (view.samplesPerPixel, 5.0);
        EXPECT_DOUBLE_EQ (view.viewStart, 1250.0);

        // The view now shows 1250 to 1750, so 90,000 is outside and the middle, 1500, stays in
        // place: 1500 - 50 * 10 = 1000.
        view.zoomOnInsertionPoint (0.5, 90000);     // out of view: zooms on the middle
        EXPECT_DOUBLE_EQ (view.samplesPerPixel, 10.0);
        EXPECT_DOUBLE_EQ (view.viewStart, 1000.0);
    }

    TEST (TimelineView, BroadcastsOnlyRealChanges)
    {
        View view (1000, 100);
        Listener listener;
        view.addChangeListener (&listener);
        deliverMessages();

        view.setVerticalZoom (2.0f);
        deliverMessages();
        // The same zoom again is no change, so the count stays at 1.
        view.setVerticalZoom (2.0f);
        deliverMessages();
        EXPECT_EQ (listener.calls, 1);

        view.setDocumentLength (2000);      // the view stays valid: no broadcast
        deliverMessages();
        EXPECT_EQ (listener.calls, 1);

        // Valid in a document of 2000 samples, where the start may go up to 1900. This is the
        // second broadcast.
        view.setView (1500.0, 1.0);
        deliverMessages();
        view.setDocumentLength (1000);      // forces the start back
        deliverMessages();
        EXPECT_EQ (listener.calls, 3);
        EXPECT_DOUBLE_EQ (view.viewStart, 900.0);
        // The listener is declared after the view and destroyed first, so the view must let go of
        // it here.
        view.removeChangeListener (&listener);
    }
}
