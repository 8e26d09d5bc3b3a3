/*
 * Checks the overview component as the application drives it: silences arriving from the analyser,
 * clicks and drags that move the shared timeline, and repaints after changes to the mixer. Each
 * test makes a context, a document and a timeline, and puts the view on top of them. Events and
 * analysis results are handed over by direct calls, so the first two tests need no message loop.
 * The last one runs the loop, because the view redraws from a timer, and counts the repaints that
 * reach a recording window.
 */
#include "views/OverviewView.h"

#include "analysis/BackgroundAnalyser.h"
#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "views/OverviewDrawing.h"
#include "RepaintRecorder.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;
        constexpr double rate = 8000.0;

        // Tone, 75 s of silence, tone, 42 s of silence, tone: 177 s.
        EditList makeSpeechWithPauses()
        {
            return makeAudio (1, (juce::int64) (177 * rate), [] (int, juce::int64 i)
            {
                const double t = (double) i / rate;
                // Half-open spans, so each pause ends exactly where the tone resumes: 20 to 95 s
                // is 75 s, 115 to 157 s is 42 s.
                const bool quiet = (t >= 20.0 && t < 95.0) || (t >= 115.0 && t < 157.0);
                return quiet ? 0.0f : (float) (0.5 * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 300.0));
            }, rate);
        }

        juce::MouseEvent clickAt (juce::Component& component, float x, juce::ModifierKeys mods = {})
        {
            // The height is fixed, as the tests vary only x. The same point serves as the position
            // and as the mouse-down position, so the event is a single click with no movement.
            const juce::Point<float> at (x, 5.0f);
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            return { source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                     juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false };
        }
    }

    TEST (OverviewView, ShowsTheAnalysersSilencesWithTheirLengths)
    {
        ContextFixture fixture;
        auto& context = fixture.make();
        Document document (makeSpeechWithPauses(), {});
        TimelineView timeline;
        timeline.setDocumentLength (document.getState()->audio.getLength());
        BackgroundAnalyser analyser (document);
        OverviewView overview (context, document, timeline);
        overview.setSize (1770, 60);            // 10 px a second
        // The view keeps a plain pointer. The analyser is declared before it and is therefore
        // destroyed after it.
        overview.analyser = &analyser;

        // A changed copy is handed back as a whole, so the context learns of the change through
        // setOptions().
        auto options = context.options;
        options.contentColours.silenceDisplay = ContentColours::cutOut;
        options.contentColours.showSilenceLengths = true;
        context.setOptions (options);

        // The analysis as its thread delivers it: the pauses, and a 2-s one that is too short.
        ContentAnalysis analysis;
        analysis.sampleRate = rate;
        analysis.range = { 0, document.getState()->audio.getLength() };
        for (const auto& [from, to] : { std::pair (20.0, 95.0), { 115.0, 157.0 }, { 170.0, 172.0 } })
            analysis.segments.push_back ({ { (juce::int64) (from * rate), (juce::int64) (to * rate) }, ContentAnalysis::silence });
        analyser.delivered (std::make_shared<const ContentAnalysis> (analysis), document.getState(), {});

        // The 3-s minimum drops the 2-s segment at 170 s, which leaves two of the three.
        const auto silences = analyser.getSilences (3.0);
        ASSERT_EQ (silences.size(), 2u);
        // rate / 10 is 800 samples a pixel, the scale at which 177 s fill the 1770 px.
        const auto spans = OverviewDrawing::getSilenceSpans (silences, rate / 10.0, 1770, rate);
        ASSERT_EQ (spans.size(), 2u);
        EXPECT_EQ (OverviewDrawing::getSilenceLabel (spans[0].seconds), "1:15");
        EXPECT_EQ (OverviewDrawing::getSilenceLabel (spans[1].seconds), "42 s");

        auto image = makeImage (1770, 60);
        {
            juce::Graphics g (image);
            overview.paint (g);
        }
        // Cut out: the silences show the contrasting colour where no waveform is drawn.
        EXPECT_TRUE (closeTo (image.getPixelAt (400, 10), juce::Colours::black));
        // At 10 px a second x 1300 is 130 s, inside the second pause. It lies 60 px left of the
        // pause's middle, x 1360, and row 10 is clear of the strip's middle row.
        EXPECT_TRUE (closeTo (image.getPixelAt (1300, 10), juce::Colours::black));
        EXPECT_FALSE (closeTo (image.getPixelAt (100, 30), juce::Colours::black));
        savePicture (image, "overview-silences.png");
        analyser.stop();
    }

    TEST (OverviewView, AClickMovesTheViewThereAndReportsThePosition)
    {
        ContextFixture fixture;
        auto& context = fixture.make();
        Document document (makeSquare (1, 1000000, 25), {});
        TimelineView timeline;
        timeline.setWidth (1000);
        timeline.setDocumentLength (1000000);
        timeline.setView (0.0, 10.0);
        OverviewView overview (context, document, timeline);
        // 1,000,000 samples on 500 px make 2000 samples a pixel, so x 250 is sample 500,000.
        overview.setSize (500, 60);

        std::optional<std::pair<juce::int64, bool>> clicked;
        overview.onClick = [&] (juce::int64 position, bool plainClick) { clicked = { position, plainClick }; };

        overview.mouseDown (clickAt (overview, 250.0f));
        EXPECT_EQ (timeline.viewStart, 500000.0);           // the midpoint at the left edge, zoom kept
        EXPECT_EQ (timeline.samplesPerPixel, 10.0);
        ASSERT_TRUE (clicked.has_value());
        EXPECT_EQ (clicked->first, 500000);
        EXPECT_TRUE (clicked->second);

        // An option-click: Shift or Ctrl, where window managers take Alt-clicks, or Alt.
        for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        {
            // Cleared each time, so a report left from the click before cannot pass for a new one.
            clicked.reset();
            // x 499 is sample 998,000, but 1000 px at 10 samples each need 10,000 samples, so the
            // view stops at 990,000.
            overview.mouseDown (clickAt (overview, 499.0f, modifier));
            EXPECT_EQ (timeline.viewStart, 1000000.0 - 10.0 * 1000);   // near the end: the last full screen
            ASSERT_TRUE (clicked.has_value());
            EXPECT_FALSE (clicked->second) << modifier;
        }
        EXPECT_TRUE (overview.getTooltip().contains ("Shift-click"));

        // A drag moves the view like a click: x 100 is sample 200,000.
        overview.mouseDrag (clickAt (overview, 100.0f));
        EXPECT_DOUBLE_EQ (timeline.viewStart, 200000.0);
    }

    TEST (OverviewView, MutingATrackRedrawsAtTheNextTickMovingItsPanDoesNot)
    {
        ContextFixture fixture;
        auto& context = fixture.make();
        Document document (makeSquare (1, 100000, 25), {});
        const int track = document.addTrack ("Track 1", makeSquare (1, 50000, 40), false);
        // The peaks are built before the view exists, so that they do not change while repaints
        // are being counted.
        for (const auto* audio : { &document.getState()->audio, &document.getState()->tracks.front().audio })
            for (const auto& workspace : audio->getWorkspaces())
                workspace->buildPeaks ({});

        TimelineView timeline;
        timeline.setDocumentLength (100000);
        OverviewView overview (context, document, timeline);
        overview.setSize (500, 60);
        RepaintRecorder window (overview);

        const auto wholeRepaints = [&]
        {
            int whole = 0;
            // take() empties the record, so each call counts the repaints since the one before.
            // Areas that cover only part of the view, such as a moving line's strip, are left out.
            for (const auto& area : window.take())
                whole += area.contains (overview.getBounds()) ? 1 : 0;
            return whole;
        };
        // The recorder stands in for the window: it paints what was asked, once.
        const auto paintIfAsked = [&]
        {
            // False keeps the message loop waiting. Once a whole repaint is asked for, the view is
            // painted by hand, as the window never does it.
            if (wholeRepaints() == 0)
                return false;
            auto image = makeImage (500, 60);
            juce::Graphics g (image);
            overview.paint (g);
            return true;
        };
        // The condition never holds, so the messages run for the full time, 201 ms for three
        // ticks.
        const auto ticks = [] (int count) { runMessagesUntil ([] { return false; }, count * 67); };

        ASSERT_TRUE (runMessagesUntil (paintIfAsked));
        ticks (3);
        EXPECT_EQ (wholeRepaints(), 0);            // the mix is cached, nothing to redraw

        // The same copy is used for both changes. The pan stays at -1 when the mute is set, so the
        // mute alone differs in the second step.
        auto controls = document.getMixer()->get (track);
        controls.pan = -1.0f;
        document.getMixer()->set (track, controls);
        overview.wake();
        ticks (3);
        EXPECT_EQ (wholeRepaints(), 0);            // the overview's mix leaves pan out, even a first one

        // The editor wakes the overview at each change of the mix controls.
        controls.muted = true;
        document.getMixer()->set (track, controls);
        overview.wake();
        // Waits for the repaint instead of a fixed number of ticks, and gives up after 2 s.
        EXPECT_TRUE (runMessagesUntil ([&] { return wholeRepaints() > 0; }, 2000));
    }
}
