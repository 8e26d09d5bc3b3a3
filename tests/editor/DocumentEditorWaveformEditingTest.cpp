/*
 * Drives a WaveformView with made-up mouse events and checks what the gestures do to the document:
 * envelope points, blocks, pencil strokes, markers, regions, loop edges, chords and the forms a
 * double click opens. Each test builds its own Editing, whose view is made from that object's
 * context, document and timeline, so nothing carries over between tests. Positions are in samples;
 * at the default 100 samples a pixel, x 500 stands for sample 50000. The history is the main
 * probe: steps() shows whether a gesture was recorded, and lastStep() which edit it made.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "document/TrackBlocks.h"
#include "document/Workspace.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"
#include "document/TimeFormat.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;
        using Mods = juce::ModifierKeys;
        using Point = juce::Point<float>;

        /** A waveform view 1000 x 400 of a stereo document of ten seconds, at 100 samples a pixel. */
        struct Editing
        {
            // The order of these members matters: they are initialised from top to bottom. The
            // context refers to what the fixture makes, and the view is built from the three
            // members above it, so it must come last and is destroyed first.
            test::ContextFixture fixture;
            AppContext& context;
            Document document;
            TimelineView timeline;
            WaveformView view;

            Editing()
                : context (fixture.make()), document (makeAudio(), {}), view (context, document, timeline)
            {
                // With snapping off, a drag is expected to land on the sample under the pointer,
                // such as 52000 for x 520.
                setOption ([] (AppContext::Options& o) { o.autoSnap = false; });
                timeline.setDocumentLength (document.getState()->audio.getLength());
                view.setSize (1000, 400);
                // The 1000 px then show samples 0 to 100000 of the 441000, so the tests place what
                // they click on below 100000 or move the view first.
                timeline.setView (0.0, 100.0);
            }

            static EditList makeAudio()
            {
                juce::AudioBuffer<float> buffer (2, 441000);
                // The level flips every 500 samples, so samples 0 to 499 are all 0.5 in both
                // channels. The pencil test relies on this to tell untouched samples from drawn
                // ones.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 441000; ++i)
                        buffer.setSample (c, i, (i / 500) % 2 == 0 ? 0.5f : -0.5f);
                auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
                workspace->buildPeaks ({});
                return EditList::fromWorkspace (workspace);
            }

            // Changes a copy of the current options and hands it back through setOptions, so the
            // other options keep their values: a test that picks a tool still has snapping off.
            void setOption (const std::function<void (AppContext::Options&)>& change)
            {
                auto options = context.options;
                change (options);
                context.setOptions (options);
            }

            juce::MouseEvent event (Point at, Point downAt, Mods mods)
            {
                const auto now = juce::Time::getCurrentTime();
                // The last two arguments are the click count and the dragged flag. The flag is set
                // only when the pointer is away from the press, so an event back at the starting
                // point counts as not dragged.
                return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                         juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                         juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &view, &view, now, downAt, now,
                         1, at != downAt };
            }

            // Plays a whole press, drag and release. Each point in the list becomes its own
            // mouseDrag, and the release happens at the last one. An empty list gives a plain
            // click, released where it was pressed.
            void gesture (Point from, std::initializer_list<Point> to, Mods mods = {})
            {
                // The left button is held for the press and the drags only; the release carries
                // just the keyboard modifiers.
                const auto held = mods.withFlags (Mods::leftButtonModifier);
                view.mouseDown (event (from, from, held));
                auto last = from;
                for (auto p : to)
                {
                    view.mouseDrag (event (p, from, held));
                    last = p;
                }
                view.mouseUp (event (last, from, mods));
            }

            size_t steps() const    { return (size_t) document.getHistoryPosition(); }
            juce::String lastStep() const
            {
                // The history position counts the applied steps, so the latest one is at position
                // - 1. The test for 0 matters because steps() is unsigned and 0 - 1 would wrap to
                // a huge index.
                return steps() > 0 ? document.getHistory()[steps() - 1].name : juce::String();
            }
            // Lays the lanes out afresh from the current state on each call, with no check of the
            // row. Rows 0 and 1 are the channels of the main audio; in these tests row 2 is the
            // first added track.
            TrackLane lane (size_t row) const   { return view.layoutLanes (*document.getState())[row]; }
            // Turns a sample position into an x in the view, using the scroll and zoom of the
            // moment: 80000 gives 800 at the default view. Take it again after a setView.
            float xOf (int64 p) const           { return (float) (((double) p - timeline.viewStart) / timeline.samplesPerPixel); }

            juce::Image paint()
            {
                // Painting into a cleared image needs no window on the screen.
                juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
                juce::Graphics g (image);
                view.paint (g);
                return image;
            }
        };

        struct Prepare
        {
            // The object declared with this struct has namespace scope, so the display is prepared
            // before the first test body creates a component.
            Prepare() { test::prepareDisplay(); }
        } prepare;
    }

    //==============================================================================
    TEST (WaveformEditing, EnvelopePointsAreAddedMovedAndDeleted)
    {
        Editing e;
        // The envelope has to be shown for presses in row 0 to reach its line. The bounds below
        // are taken afterwards, so they belong to the lane in that form.
        e.document.setShownAutomation (0, volumeParam);
        const auto bounds = e.lane (0).laneBounds;
        const auto zeroY = WaveformView::valueToY (volumeParam, 0.0f, bounds);

        // The scale: -12 dB at half the usable height, a detent of 4 px at 0 dB.
        EXPECT_NEAR (WaveformView::valueToY (volumeParam, -12.0f, bounds), (float) bounds.getY() + 6.0f + (float) (bounds.getHeight() - 12) / 2.0f, 0.01f);
        EXPECT_EQ (WaveformView::yToValue (volumeParam, zeroY + 3.9f, bounds), 0.0f);
        EXPECT_NE (WaveformView::yToValue (volumeParam, zeroY + 4.1f, bounds), 0.0f);
        EXPECT_EQ (WaveformView::yToValue (panParam, WaveformView::valueToY (panParam, 0.0f, bounds) - 2.0f, bounds), 0.0f);
        EXPECT_EQ (WaveformView::valueToY (panParam, -1.0f, bounds), (float) bounds.getY() + 6.0f);     // left is up

        // A press on the flat line adds a point and commits it at release.
        e.gesture ({ 500.0f, zeroY }, {});
        EXPECT_EQ (e.lastStep(), "Volume Automation");
        // A null result means that there is no volume envelope at all, so this also proves that
        // the click created one.
        const auto* volume = e.document.getState()->automation.find (0, volumeParam);
        ASSERT_NE (volume, nullptr);
        const auto count = volume->points.size();

        // Dragging that point near 0 dB lands exactly there; Shift keeps its position.
        const auto steps = e.steps();
        // The first drag point is 40 px off the line and the second 3 px, inside the detent, so
        // only the last position decides the value. x 520 gives sample 52000.
        e.gesture ({ 500.0f, zeroY }, { { 520.0f, zeroY + 40.0f }, { 520.0f, zeroY + 3.0f } });
        // However many mouse moves a drag has, it is recorded as one step.
        EXPECT_EQ (e.steps(), steps + 1);
        // The envelope is looked up again because the earlier pointer came from the state before
        // the gesture.
        volume = e.document.getState()->automation.find (0, volumeParam);
        bool atZero = false;
        for (const auto& p : volume->points)
            atZero = atZero || (p.position == 52000 && p.value == 0.0f);
        EXPECT_TRUE (atZero);
        // An equal count shows that the point was moved and that no second one was added beside
        // it.
        EXPECT_EQ (volume->points.size(), count);

        // Ctrl-click (window managers take Alt-clicks) or Alt-click on the only point inside the
        // document empties the envelope.
        for (const auto modifier : { Mods::ctrlModifier, Mods::altModifier })
        {
            // The click below removes the envelope, so each round sets it again. The point lies at
            // x 800.
            e.document.setEnvelope (0, volumeParam, Envelope ({ { 80000, -6.0f } }), "set");
            const auto y = WaveformView::valueToY (volumeParam, -6.0f, bounds);
            e.gesture ({ e.xOf (80000), y }, {}, modifier);
            // An envelope that loses its last point is gone altogether: find returns null, not an
            // envelope without points.
            EXPECT_EQ (e.document.getState()->automation.find (0, volumeParam), nullptr) << modifier;
            EXPECT_EQ (e.lastStep(), "Volume Automation");
        }

        // A press off the line selects as usual.
        const auto before = e.steps();
        // The loop left no envelope, so the line is flat at 0 dB again and this press is 60 px
        // clear of it. The result is an empty range at 30000, and selecting adds no step.
        e.gesture ({ 300.0f, zeroY + 60.0f }, {});
        EXPECT_EQ (e.steps(), before);
        EXPECT_EQ (e.document.getSelection(), Range (30000, 30000));
    }

    TEST (WaveformEditing, TheMoveToolMovesAndTrimsBlocks)
    {
        Editing e;
        e.setOption ([] (AppContext::Options& o) { o.tool = 2; });
        // One second of audio placed at 20000 covers samples 20000 to 64100, which is x 200 to
        // 641.
        const auto id = e.document.addTrackAt ("Block", Editing::makeAudio().extract ({ 0, 44100 }), 20000);
        const auto trackLane = e.lane (2);
        ASSERT_EQ (trackLane.sourceId, id);
        const auto y = (float) trackLane.laneBounds.getCentreY();
        // Reads the block from the current state at every call, so the same lambda serves before
        // and after each edit.
        auto span = [&] { return getBlocks (*e.document.getState()->findTrack (id)).front().getVisibleRange(); };
        ASSERT_EQ (span(), Range (20000, 64100));

        e.view.updateMouseCursor ({ 203.0f, y });                     // the outer 6 px trim, inside moves
        EXPECT_EQ (e.view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
        e.view.updateMouseCursor ({ 400.0f, y });
        EXPECT_EQ (e.view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

        // A click without movement chooses the track and selects the block, with no step.
        const auto steps = e.steps();
        e.gesture ({ 400.0f, y }, {});
        EXPECT_EQ (e.steps(), steps);
        EXPECT_EQ (e.document.getSelection(), Range (20000, 64100));
        EXPECT_EQ (e.document.getSelectedTracks(), std::set<int> { id });

        // The preview draws while dragging; moving left stops at 0.
        e.view.mouseDown (e.event ({ 400.0f, y }, { 400.0f, y }, Mods::leftButtonModifier));
        e.view.mouseDrag (e.event ({ -300.0f, y }, { 400.0f, y }, Mods::leftButtonModifier));
        ASSERT_TRUE (e.view.blockDrag.has_value());
        EXPECT_NE (e.view.blockDrag->preview, nullptr);
        e.view.mouseUp (e.event ({ -300.0f, y }, { 400.0f, y }, {}));
        // The pointer went 700 px to the left, which is 70000 samples, but the block had only
        // 20000 before it. It stops at 0 and keeps its full length of 44100.
        EXPECT_EQ (span(), Range (0, 44100));
        EXPECT_EQ (e.lastStep(), "Move");

        // Trimming the start past the end leaves one sample.
        e.gesture ({ e.xOf (0) + 1.0f, y }, { { 900.0f, y } });
        EXPECT_EQ (span().getLength(), 1);
        EXPECT_EQ (span().getEnd(), 44100);
        EXPECT_EQ (e.lastStep(), "Trim");
    }

    TEST (WaveformEditing, ThePencilDrawsSamplesOrAsksToZoom)
    {
        Editing e;
        e.setOption ([] (AppContext::Options& o) { o.tool = 1; });
        // Half a sample a pixel makes each sample 2 px wide, so x 100, 104 and 110 are samples 50,
        // 52 and 55.
        e.timeline.setView (0.0, 0.5);
        const auto row = e.lane (0).bounds;
        const auto y = (float) row.getCentreY() - 20.0f;

        e.gesture ({ 100.0f, y }, { { 104.0f, y }, { 110.0f, y } });
        EXPECT_EQ (e.lastStep(), "Pencil");
        // The distance above the centre line divided by the height of full scale, which is half
        // the row less 3 px. In a row 200 px high, 20 px up gives 20 / 97, about 0.206.
        const auto expected = ((float) (row.getY() + row.getHeight() / 2) - y) / ((float) row.getHeight() * 0.5f - 3.0f);
        juce::AudioBuffer<float> samples (2, 10);
        // Reads from position 48 on, so index i holds sample 48 + i. Samples 51, 53 and 54 had no
        // mouse event of their own and must be filled in between.
        e.document.getState()->audio.read (samples, 0, 48, 10);
        for (int i = 2; i <= 7; ++i)                               // positions 50 to 55, none missed
            EXPECT_NEAR (samples.getSample (0, i), expected, 1e-5f) << 48 + i;
        // Samples 49 and 56, just outside the stroke, and the other channel keep the original 0.5.
        EXPECT_EQ (samples.getSample (0, 1), 0.5f);
        EXPECT_EQ (samples.getSample (0, 8), 0.5f);
        EXPECT_EQ (samples.getSample (1, 4), 0.5f);

        // Zoomed out over a lane without an envelope: the question, and Zoom shows 2 px a sample.
        e.timeline.setView (0.0, 100.0);
        const auto steps = e.steps();
        e.gesture ({ 400.0f, y }, {});
        EXPECT_EQ (e.steps(), steps);
        auto* alert = getFrontAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Not zoomed in far enough.");
        alert->triggerButtonClick ("Zoom");
        // The button takes effect through the message loop, so messages are run until the zoom
        // arrives or two seconds pass. The check after it turns a timeout into a failure.
        test::runMessagesUntil ([&] { return e.timeline.samplesPerPixel == 0.5; }, 2000);
        EXPECT_EQ (e.timeline.samplesPerPixel, 0.5);
        // The middle of the view, 500 px or 250 samples from its start, now lies at 40000, the
        // sample that was clicked at x 400 before the zoom.
        EXPECT_NEAR (e.timeline.viewStart + 0.5 * 500.0, 40000.0, 1.0);

        // An option-click (Shift or Ctrl, where window managers take Alt-clicks, or Alt) on a
        // main-audio channel asks for a click repair and draws nothing.
        std::optional<std::tuple<int64, int, double>> repair;
        e.view.onRepairClick = [&] (int64 p, int channel, double spp) { repair = std::make_tuple (p, channel, spp); };
        const auto before = e.steps();
        for (const auto modifier : { Mods::shiftModifier, Mods::ctrlModifier, Mods::altModifier })
        {
            // Cleared in each round, so that a call from the round before cannot satisfy the
            // check.
            repair.reset();
            e.gesture ({ 300.0f, (float) e.lane (1).bounds.getCentreY() }, {}, modifier);
            ASSERT_TRUE (repair.has_value()) << modifier;
            // The callback gets the position under the pointer, channel 1 because the click was in
            // row 1, and the 0.5 samples a pixel that the Zoom button left behind.
            EXPECT_EQ (*repair, std::make_tuple (e.view.xToPosition (300.0f), 1, 0.5));
            EXPECT_EQ (e.steps(), before);
        }

        // Zoomed out over a shown envelope the pencil draws its points.
        e.timeline.setView (0.0, 100.0);
        e.document.setShownAutomation (0, volumeParam);
        const auto bounds = e.lane (0).laneBounds;
        const auto low = WaveformView::valueToY (volumeParam, -24.0f, bounds);
        e.gesture ({ 200.0f, low }, { { 300.0f, low }, { 400.0f, low } });
        EXPECT_EQ (e.lastStep(), "Volume Automation");
        const auto* volume = e.document.getState()->automation.find (0, volumeParam);
        ASSERT_NE (volume, nullptr);
        // The stroke covers samples 20000 to 40000 at one height, so its middle must have that
        // height's value. The value is compared through yToValue because the pixel is what was
        // drawn.
        EXPECT_NEAR (volume->getValueAt (30000), WaveformView::yToValue (volumeParam, low, bounds), 0.01f);
    }

    TEST (WaveformEditing, MarkersRegionsAndLoopEdgesAreDragged)
    {
        Editing e;
        // At 100 samples a pixel the markers are at x 300 and 350, the region runs from 100 to 200
        // and the loop from 600 to 800. The gestures below aim at y 10 for markers and about y 20
        // for region and loop edges.
        const auto marker = e.document.addMarker (30000, "A");
        e.document.addMarker (35000, "B");
        const auto region = e.document.addRegion ({ 10000, 20000 }, "R");
        e.document.setLoop (Loop { { 60000, 80000 }, Loop::alternating }, "loop");
        int shown = 0;
        e.view.onShowMarker = [&] (int id, bool) { shown = id; };

        const juce::MouseCursor resize (juce::MouseCursor::LeftRightResizeCursor);
        e.view.updateMouseCursor ({ 303.0f, 10.0f });                 // a marker, whatever the tool
        EXPECT_EQ (e.view.getMouseCursor(), resize);
        e.view.updateMouseCursor ({ 600.0f, 21.0f });                 // a loop edge
        EXPECT_EQ (e.view.getMouseCursor(), resize);
        e.view.updateMouseCursor ({ 250.0f, 10.0f });
        EXPECT_NE (e.view.getMouseCursor(), resize);

        // The marker is dragged across the other one at x 350 and on to 400; the marker in its way
        // does not stop it.
        e.gesture ({ 300.0f, 10.0f }, { { 350.0f, 10.0f }, { 400.0f, 10.0f } });
        EXPECT_EQ (shown, marker);
        EXPECT_EQ (e.document.getState()->markers.findMarker (marker)->position, 40000);
        EXPECT_EQ (e.lastStep(), "Move Marker");
        const auto steps = e.steps();
        e.gesture ({ 400.0f, 10.0f }, {});                         // a click moves nothing
        EXPECT_EQ (e.steps(), steps);

        // Alt-drag inside the selection moves the markers and region edges in it together.
        e.document.setSelection ({ 5000, 50000 });
        // The press is on marker B, and 25 px to the right is 2500 samples, which is added to
        // marker A and to both edges of the region.
        e.gesture ({ 350.0f, 10.0f }, { { 360.0f, 10.0f }, { 375.0f, 10.0f } }, Mods::altModifier);
        EXPECT_EQ (e.lastStep(), "Move Markers");
        EXPECT_EQ (e.document.getState()->markers.findMarker (marker)->position, 42500);
        EXPECT_EQ (e.document.getState()->markers.findRegion (region)->range, Range (12500, 22500));

        // A loop edge keeps the mode; a region's start dragged past its end leaves one sample.
        e.gesture ({ 600.0f, 20.0f }, { { 650.0f, 20.0f } });
        EXPECT_EQ (e.lastStep(), "Loop This Selection");
        EXPECT_EQ (e.document.getState()->markers.loop->range, Range (65000, 80000));
        EXPECT_EQ (e.document.getState()->markers.loop->mode, (int) Loop::alternating);

        // The move above left the region at 12500 to 22500, so its start is now at x 125. Dragged
        // to 50000, it stops one sample before the end.
        e.gesture ({ 125.0f, 20.0f }, { { 500.0f, 20.0f } });
        EXPECT_EQ (e.lastStep(), "Edit Region");
        EXPECT_EQ (e.document.getState()->markers.findRegion (region)->range, Range (22499, 22500));

        // A press in the chord row selects the chord; dragging after it changes nothing.
        e.document.setAnnotationLane (AnnotationLane::Kind::chords, "Chords", { { { 200000, 300000 }, "Am", 1.0f } }, "chords");
        ASSERT_TRUE (e.view.hasChordRow());
        e.gesture ({ 250.0f, 25.0f }, { { 400.0f, 25.0f } });
        EXPECT_EQ (e.document.getSelection(), Range (5000, 50000));       // no chord under it: nothing
        e.timeline.setView (150000.0, 100.0);
        // With the view starting at 150000, x 999 is sample 249900, inside the chord. The drag
        // goes on to 170000, before the chord, and down out of the row, yet the selection stays
        // the whole chord.
        e.gesture ({ 999.0f, 25.0f }, { { 300.0f, 25.0f }, { 200.0f, 120.0f } });
        EXPECT_EQ (e.document.getSelection(), Range (200000, 300000));
    }

    TEST (WaveformEditingPictures, DraggedPointAndBlocks)
    {
        Editing e;
        // 441 samples a pixel fit the whole document into the 1000 px.
        e.timeline.setView (0.0, 441.0);
        e.document.setShownAutomation (0, volumeParam);
        const auto bounds = e.lane (0).laneBounds;
        e.document.setEnvelope (0, volumeParam, Envelope ({ { 0, -60.0f }, { 50000, 0.0f }, { 300000, -12.0f }, { 441000, -60.0f } }), "set");
        const auto y = WaveformView::valueToY (volumeParam, -12.0f, bounds);
        const juce::Point<float> press (e.xOf (300000), y);
        e.view.mouseDown (e.event (press, press, Mods::leftButtonModifier));
        e.view.mouseDrag (e.event ({ press.x + 40.0f, y - 30.0f }, press, Mods::leftButtonModifier));
        ASSERT_TRUE (e.view.envelopeDrag.has_value());
        // The picture is taken between the drag and the release, while envelopeDrag still holds
        // the point being moved.
        test::savePicture (e.paint(), "waveform-envelope-drag.png");
        e.view.mouseUp (e.event ({ press.x + 40.0f, y - 30.0f }, press, {}));

        Editing m;
        m.setOption ([] (AppContext::Options& o) { o.tool = 2; });
        const auto piece = Editing::makeAudio();
        m.document.addTrackAt ("Blocks", piece.extract ({ 0, 60000 }), 20000);
        // The id is read while this is the only track; the check on lane 2 below confirms that
        // adding another has not changed which track the drag will hit.
        const auto id = m.document.getState()->tracks.front().id;
        m.document.addTrackAt ("More", piece.extract ({ 100000, 110000 }), 86000);
        const auto y2 = (float) m.lane (2).laneBounds.getCentreY();
        ASSERT_EQ (m.lane (2).sourceId, id);
        m.view.mouseDown (m.event ({ 400.0f, y2 }, { 400.0f, y2 }, Mods::leftButtonModifier));
        // 120 px to the right is 12000 samples, and the picture catches the block before the
        // release.
        m.view.mouseDrag (m.event ({ 520.0f, y2 }, { 400.0f, y2 }, Mods::leftButtonModifier));
        test::savePicture (m.paint(), "waveform-blocks.png");
        m.view.mouseUp (m.event ({ 520.0f, y2 }, { 400.0f, y2 }, {}));
    }

    TEST (WaveformEditing, ADoubleClickEditsAMarkerOrRegionInItsForm)
    {
        Editing e;
        const auto marker = e.document.addMarker (30000, "A");
        const auto region = e.document.addRegion ({ 60000, 80000 }, "R");
        e.setOption ([] (AppContext::Options& o) { o.autoSnap = false; });
        // The texts typed into the form below are plain sample numbers, so the time unit must be
        // samples.
        e.context.setTimeUnit (TimeUnit::samples);

        e.view.mouseDoubleClick (e.event ({ 301.0f, 10.0f }, { 301.0f, 10.0f }, {}));
        auto* form = FormComponent::getFront();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getTitle(), "Edit Marker");
        test::savePicture (form->createComponentSnapshot (form->getLocalBounds()), "form-edit-marker.png");
        EXPECT_TRUE (form->getDeleteButton().isVisible());
        // Presses OK, waits for the alert that refuses the input, closes it and returns its title,
        // or an empty string if no alert comes within three seconds. It waits for the alert to
        // disappear so that the next call cannot find the old one.
        const auto refusedWith = [&form]      // the form in hand: the region's replaces the marker's
        {
            form->clickOK();
            juce::AlertWindow* alert = nullptr;
            // The assignment inside the condition keeps the alert for the code after the loop.
            test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 3000);
            if (alert == nullptr)
                return juce::String();
            const auto title = alert->getName();
            alert->exitModalState (0);
            test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 3000);
            return title;
        };
        form->getField (0)->setText ("Verse");
        form->getField (1)->setText ("500000");                      // beyond the end
        EXPECT_EQ (refusedWith(), "Invalid Position");
        // A refused form stays open, so the position can be corrected and OK pressed again on the
        // same form.
        EXPECT_EQ (FormComponent::getFront(), form);
        form->getField (1)->setText ("12345");
        form->clickOK();
        EXPECT_EQ (e.lastStep(), "Edit Marker");
        EXPECT_EQ (e.document.getState()->markers.findMarker (marker)->name, "Verse");
        EXPECT_EQ (e.document.getState()->markers.findMarker (marker)->position, 12345);
        // The form goes away through the message loop. Without this wait, getFront() could still
        // return the marker's form after the next double click.
        test::runMessagesUntil ([] { return FormComponent::getFront() == nullptr; }, 2000);

        e.view.mouseDoubleClick (e.event ({ 700.0f, 10.0f }, { 700.0f, 10.0f }, {}));
        form = FormComponent::getFront();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getTitle(), "Edit Region");
        form->getField (3)->selectAll();
        // Inserting at the caret passes through the field's input filter as typing does. The 15
        // characters lose three hyphens, which leaves exactly 12.
        form->getField (3)->insertTextAtCaret ("us-abc-12-34567");        // typed: only letters and digits, 12 at most
        EXPECT_EQ (form->getField (3)->getText(), "usabc1234567");
        form->getField (2)->setText ("50000");                           // before the start
        EXPECT_EQ (refusedWith(), "Invalid Region");
        // triggerClick only posts the click, so messages must run before the region is gone.
        // Deleting works although the form still holds the refused end.
        form->getDeleteButton().triggerClick();
        test::runMessagesUntil ([&] { return e.document.getState()->markers.findRegion (region) == nullptr; }, 2000);
        EXPECT_EQ (e.document.getState()->markers.findRegion (region), nullptr);
        EXPECT_EQ (e.lastStep(), "Delete Region");

        // With the Inspector's callback set, a double click shows the marker there instead.
        std::pair<int, bool> shown;
        e.view.onShowMarker = [&] (int id, bool focus) { shown = { id, focus }; };
        test::runMessagesUntil ([] { return FormComponent::getFront() == nullptr; }, 2000);
        // The marker was moved to 12345 through its form, so the x is worked out from there. The
        // callback receives its id, with true for the focus flag.
        e.view.mouseDoubleClick (e.event ({ e.xOf (12345), 10.0f }, { e.xOf (12345), 10.0f }, {}));
        EXPECT_EQ (shown, std::make_pair (marker, true));
    }
}
