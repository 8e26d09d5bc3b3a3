/*
 * Runs a whole WaveformView with a context, a document and a transport, and checks what it paints,
 * what it reports and which areas it asks to repaint. ViewFixture wires these together. A test
 * then changes the document, an option or the view's inputs and reads the result through the
 * view's getters or from the image that paint() returns. The playhead tests play on the offline
 * device and pump messages until the transport reaches a position, rather than assume how long
 * that takes.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/Colours.h"
#include "audio/Transport.h"
#include "RepaintRecorder.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;

        /** A view of a document on the offline device, 1000 x 300, at 100 samples a pixel. */
        struct ViewFixture
        {
            // The order of these members matters: the context is made from the fixture, and the
            // view is given the context, document and timeline, so it has to be built last and
            // destroyed first.
            ContextFixture fixture;
            AppContext& context;
            Document document { makeSquare (1, 200000, 25), {} };
            TimelineView timeline;
            WaveformView view { context, document, timeline };

            ViewFixture() : context (makeContext (fixture))
            {
                context.attachDocument (document);
                timeline.setDocumentLength (document.getState()->audio.getLength());
                view.setSize (1000, 300);
                // The 200000 samples would take 2000 px at this zoom, so the view shows the first
                // half of the document.
                timeline.setView (0.0, 100.0);
            }

            static AppContext& makeContext (ContextFixture& f)
            {
                // The device setting must be written before make() builds the context, or the
                // context would be made without it.
                f.writeSettings ("audioDeviceState", ContextFixture::offlineDeviceState());
                return f.make();
            }

            void setOption (const std::function<void (AppContext::Options&)>& change)
            {
                // The change is made on a copy and handed over through setOptions(), not written
                // into the context's options directly.
                auto options = context.options;
                change (options);
                context.setOptions (options);
            }

            juce::Image paint()
            {
                auto image = makeImage (view.getWidth(), view.getHeight());
                juce::Graphics g (image);
                // Calling paint() directly draws the current state at once, without a window or a
                // pending repaint.
                view.paint (g);
                return image;
            }
        };
    }

    TEST (WaveformView, FoundRangesShowUntilAnEmptyListClearsThem)
    {
        ViewFixture f;
        const juce::Colour found (WaveformOverlays::foundColour);

        // The range is empty and has only a start to show: 30000 / 100 puts its line at x 300.
        f.view.showFound ({ { 30000, 30000 } }, true);
        EXPECT_FALSE (rowsOfColour (f.paint(), 300, found, 6).empty());

        f.view.showFound ({}, true);
        EXPECT_TRUE (rowsOfColour (f.paint(), 300, found, 6).empty());
    }

    TEST (WaveformView, ProblemsOnlyOnTheMainAudioWhileTheirLaneIsShown)
    {
        ViewFixture f;
        f.document.addTrack ("Track 1", makeSquare (1, 200000, 25), false);
        // The problem covers x 500 to 510, so the pixel read at 505 is inside it. Both lanes hold
        // the same audio, yet only the main one may report it.
        f.view.setProblems ({ { Problem::click, { 50000, 51000 } } });
        const auto lanes = f.view.layoutLanes (*f.document.getState());
        ASSERT_EQ (lanes.size(), 2u);

        EXPECT_EQ (f.view.getProblemsIn (lanes[0]).size(), 1u);
        EXPECT_TRUE (f.view.getProblemsIn (lanes[1]).empty());

        const int y = lanes[0].bounds.getCentreY() + 10;
        EXPECT_TRUE (closeTo (f.paint().getPixelAt (505, y), Colours::problem));

        f.setOption ([] (auto& o) { o.showProblemsLane = false; });
        EXPECT_TRUE (f.view.getProblemsIn (lanes[0]).empty());
        EXPECT_TRUE (closeTo (f.paint().getPixelAt (505, y), Colours::waveform));
    }

    TEST (WaveformView, HeardChordNeedsAChordsLane)
    {
        ViewFixture f;
        // A keys lane is enough to open the row, but it gives no chord to hear or to find under
        // the pointer.
        f.document.setAnnotationLane (AnnotationLane::Kind::keys, "Keys", { { { 0, 100000 }, "C major" } }, "Keys");
        f.view.setHeardPosition (500);
        EXPECT_EQ (f.view.getHeardChord(), std::nullopt);
        EXPECT_TRUE (f.view.hasChordRow());
        EXPECT_EQ (f.view.findChordAt ({ 5.0f, 20.0f }), nullptr);

        f.document.setAnnotationLane (AnnotationLane::Kind::chords, "Chords", { { { 0, 1000 }, "C" }, { { 1000, 5000 }, "G" } }, "Chords");
        f.view.setHeardPosition (1500);
        EXPECT_EQ (f.view.getHeardChord(), std::optional<juce::Range<juce::int64>> ({ 1000, 5000 }));
        ASSERT_NE (f.view.findChordAt ({ 20.0f, 20.0f }), nullptr);         // 2000
        EXPECT_EQ (f.view.findChordAt ({ 20.0f, 20.0f })->text, "G");
        EXPECT_EQ (f.view.findChordAt ({ 20.0f, 33.0f }), nullptr);          // below the row
        f.view.setHeardPosition ({});
        EXPECT_EQ (f.view.getHeardChord(), std::nullopt);

        f.view.setChordsShown (false);
        // The position is given again after hiding the chords, to show that a new one is not
        // turned into a heard chord either.
        f.view.setHeardPosition (1500);
        EXPECT_EQ (f.view.getHeardChord(), std::nullopt);
        EXPECT_FALSE (f.view.isInChordRow ({ 20.0f, 20.0f }));
    }

    TEST (WaveformView, CursorInfoFollowsTheOptionAndKeepsInsideTheView)
    {
        ViewFixture f;
        f.view.moveCursorInfo (juce::Point<float> (100.0f, 150.0f), false);
        EXPECT_TRUE (f.view.getCursorInfoBox().isEmpty());            // the option is off
        EXPECT_TRUE (f.view.getCursorInfo().empty());

        f.setOption ([] (auto& o) { o.showCursorInfo = true; });
        f.view.moveCursorInfo (juce::Point<float> (100.0f, 150.0f), false);
        ASSERT_EQ (f.view.getCursorInfo().size(), 1u);
        EXPECT_EQ (f.view.getCursorInfo()[0].text, TimeFormat::toString (10000, 44100.0, f.context.timeUnit));
        // A single line of text makes 25 px, so the box starts at y 150 - 25 - 22 = 103, and at x
        // 100 + 12.
        EXPECT_EQ (f.view.getCursorInfoBox(), juce::Rectangle<int> (112, 150 - 25 - 22, 199, 25 + 14));

        f.view.moveCursorInfo (juce::Point<float> (900.0f, 10.0f), false);       // near the right edge and the top
        // 900 + 209 passes the width of 1000, so the box goes left to 689. There is no room above
        // y 10 either, so it opens 16 px below, at 26.
        EXPECT_EQ (f.view.getCursorInfoBox(), juce::Rectangle<int> (900 - 211, 26, 199, 25 + 14));

        f.view.moveCursorInfo (std::nullopt, false);
        EXPECT_TRUE (f.view.getCursorInfoBox().isEmpty());
    }

    TEST (WaveformView, PlayheadFollowsPlaybackOfItsOwnDocumentOnly)
    {
        ViewFixture f;
        auto& transport = *f.context.transport;
        f.setOption ([] (auto& o) { o.scrollDuringPlay = false; });    // pages only after 10000 samples
        // At 10 samples a pixel, a position past 2000 means an x past 200, and the playhead moves
        // far enough to measure within a short playback.
        f.timeline.setView (0.0, 10.0);

        transport.play (f.document, { 0, 200000 }, false, 0, {});
        ASSERT_TRUE (runMessagesUntil ([&] { return transport.isPlaying() && transport.getPosition() > 2000; }));

        f.view.repaintPlayhead();
        const float first = f.view.getPlayheadX();
        EXPECT_GE (first, 200.0f);
        // Each turn calls repaintPlayhead() before reading the x, so the view can pick up the
        // transport's new position.
        ASSERT_TRUE (runMessagesUntil ([&] { f.view.repaintPlayhead(); return f.view.getPlayheadX() > first + 20.0f; }));

        Document other { makeSquare (1, 200000, 25), {} };
        f.context.attachDocument (other);
        transport.play (other, { 0, 200000 }, false, 0, {});
        // isPlaying() could still be true from the first playback, so the wait also asks for the
        // document.
        ASSERT_TRUE (runMessagesUntil ([&] { return transport.isPlaying() && transport.getDocument() == &other; }));
        f.view.repaintPlayhead();
        EXPECT_EQ (f.view.getPlayheadX(), -1.0f);
        // The second document is destroyed before the fixture whose context gives the transport,
        // so playback is stopped while that document still exists.
        transport.stop();
    }

    TEST (WaveformView, ThePlayheadMovesByRepaintingFourPixelStrips)
    {
        ViewFixture f;
        RepaintRecorder window (f.view);
        auto& transport = *f.context.transport;
        f.setOption ([] (auto& o) { o.scrollDuringPlay = false; });

        transport.play (f.document, { 0, 200000 }, false, 0, {});
        ASSERT_TRUE (runMessagesUntil ([&] { return transport.isPlaying() && transport.getPosition() > 1000; }));
        f.view.repaintPlayhead();
        const auto first = f.view.getPlayheadX();
        ASSERT_GE (first, 10.0f);
        // Empties the recorder, so that only repaints from here on are compared.
        window.take();

        // The playhead may move several times before it has gone 3 px, so the recorded areas can
        // include strips between the two positions.
        ASSERT_TRUE (runMessagesUntil ([&] { f.view.repaintPlayhead(); return f.view.getPlayheadX() >= first + 3.0f; }));
        const auto now = f.view.getPlayheadX();
        transport.stop();

        // Only strips from one pixel left of a playhead to two right of it, the old one's and
        // the new one's: nothing else of the view is drawn again while it plays.
        const auto areas = window.take();
        // For an x of 12.7 the strip covers columns 11 to 14.
        const auto strip = [] (float x) { return juce::Rectangle<int> ((int) x - 1, 0, 4, 300); };
        ASSERT_FALSE (areas.empty());
        for (const auto& area : areas)
            EXPECT_EQ (area.getWidth(), 4) << area.toString();
        EXPECT_NE (std::find (areas.begin(), areas.end(), strip (first)), areas.end());
        EXPECT_NE (std::find (areas.begin(), areas.end(), strip (now)), areas.end());
        // The first area asked for is the place the playhead is leaving. Without it the old line
        // would stay on screen.
        EXPECT_EQ (areas.front(), strip (first));
    }
}
