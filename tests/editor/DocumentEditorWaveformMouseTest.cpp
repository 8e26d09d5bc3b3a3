/*
 * Checks how the waveform view turns mouse input into selections, channel and track picks, zoom,
 * scroll and region callbacks, and saves pictures of cursors, the editor, dialogs and the
 * right-click menu. MouseEditor puts a document into a real DocumentEditor and hands made-up
 * events straight to the handlers of its waveform. Where the view shows one sample per pixel from
 * 0, an x coordinate is also a sample position, so the expected ranges repeat the coordinates. The
 * picture test also runs the message loop, because its windows open and close through messages.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/TestHost.h"
#include "document/Snap.h"
#include "document/Workspace.h"
#include "controls/dialogs/FormComponent.h"
#include "WindowSearch.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/TimeForms.h"
#include "controls/dialogs/LoopTuner.h"
#include "controls/dialogs/ToneForm.h"
#include "controls/RightClickMenu.h"
#include "views/WaveformCursors.h"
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

        /** An editor 1000 px wide whose waveform shows one sample per pixel from 0. */
        struct MouseEditor
        {
            // The order of these members matters: the context comes from the fixture and the
            // editor uses the context. Members are destroyed in reverse, so the editor goes first,
            // while the context still exists.
            test::ContextFixture fixture;
            AppContext& context;
            std::unique_ptr<DocumentEditor> editor;

            explicit MouseEditor (int channels = 2, int64 length = 441000, int tracks = 0)
                : context (fixture.make())
            {
                // Snapping would move the selection edges away from the pixel positions the tests
                // compare with, so it is off unless a test turns it on.
                auto options = context.options;
                options.autoSnap = false;
                context.setOptions (options);

                juce::AudioBuffer<float> buffer (channels, (int) length);
                // A square wave that changes sign every 500 samples. Sample 740, used by the
                // snapping test, thus lies inside a half-wave and not on an edge.
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < (int) length; ++i)
                        buffer.setSample (c, i, (i / 500) % 2 == 0 ? 0.5f : -0.5f);
                auto workspace = std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0);
                workspace->buildPeaks ({});
                auto document = std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
                editor = std::make_unique<DocumentEditor> (context, std::move (document));
                for (int t = 0; t < tracks; ++t)
                    editor->getDocument().addTrack ("T" + juce::String (t + 1), EditList::silence (2, 44100.0, length), false);
                editor->resized();
                // Set after the layout, so the layout cannot leave another scale behind. A
                // position is the view start plus x times the samples per pixel, here 0 + x * 1.
                editor->timeline.setView (0.0, 1.0);
            }

            WaveformView& view()    { return editor->waveform; }
            Document& doc()         { return editor->getDocument(); }

            // The waveform is both target and originator of the event, so the points are in its
            // own coordinates. The event counts as dragged as soon as its point differs from the
            // press point. Press time and event time are equal, so no gesture here has a duration.
            juce::MouseEvent event (juce::Point<float> at, juce::Point<float> downAt, Mods mods, int clicks = 1)
            {
                const auto now = juce::Time::getCurrentTime();
                auto& v = view();
                return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                         juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                         juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &v, &v, now, downAt, now,
                         clicks, at != downAt };
            }

            /** A press at from, drag steps to each point, a release at the last. */
            void gesture (juce::Point<float> from, std::initializer_list<juce::Point<float>> to, Mods mods = {})
            {
                // The button is held during the press and the drags, while the release carries
                // just the modifiers passed in. With no points in the list, last stays at from and
                // the gesture is a plain click.
                const auto held = mods.withFlags (Mods::leftButtonModifier);
                view().mouseDown (event (from, from, held));
                auto last = from;
                for (auto p : to)
                {
                    view().mouseDrag (event (p, from, held));
                    last = p;
                }
                view().mouseUp (event (last, from, mods));
            }

            float laneY (int row) const
            {
                auto lanes = editor->waveform.layoutLanes (*editor->getDocument().getState());
                return (float) lanes[(size_t) row].bounds.getCentreY();
            }
        };

        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;
    }

    //==============================================================================
    TEST (WaveformMouse, DragsSelectFromFourPixelsAndShiftExtendsFromTheFartherEnd)
    {
        MouseEditor e;
        // Below the centre of the upper lane a press picks both channels, as the stereo test
        // shows, so these gestures do not also choose a side.
        const auto y = e.laneY (0) + 30.0f;
        ASSERT_EQ (e.view().xToPosition (100.0f), 100);

        // Three pixels still count as a click, which leaves an empty selection at the press point.
        // Four make a drag, and its range starts at the press point, not where the drag was
        // recognised.
        e.gesture ({ 100.0f, y }, { { 103.0f, y } });
        EXPECT_EQ (e.doc().getSelection(), Range (100, 100));
        e.gesture ({ 100.0f, y }, { { 104.0f, y } });
        EXPECT_EQ (e.doc().getSelection(), Range (100, 104));

        struct Case { Range before; float x; Range after; };
        const Case cases[] {
            { { 300, 500 }, 350.0f, { 350, 500 } },     // the start is nearer: the end stays
            { { 300, 500 }, 450.0f, { 300, 450 } },
            { { 300, 500 }, 400.0f, { 400, 500 } },     // a tie keeps the end
            { { 300, 500 }, 600.0f, { 300, 600 } },
        };
        // The edge nearer to the click moves: 350 is 50 from the start and 150 from the end, so
        // the start goes there. The selection is set anew for each case so that the cases do not
        // build on each other.
        for (const auto& c : cases)
        {
            e.doc().setSelection (c.before);
            e.gesture ({ c.x, y }, {}, Mods::shiftModifier);
            EXPECT_EQ (e.doc().getSelection(), c.after) << c.x;
        }
    }

    TEST (WaveformMouse, AutoSnapAtReleaseCtrlClickBetweenBoundariesAltDragZooms)
    {
        MouseEditor e;
        const auto y = e.laneY (0) + 30.0f;
        auto options = e.context.options;
        options.autoSnap = true;
        e.context.setOptions (options);

        const auto state = e.doc().getState();
        const auto expected = Snap::snap (state->audio, 740, options.snapMode, state->tempo, state->firstBeat);
        // If snapping left 740 where it is, the checks before and after the release would expect
        // the same range and prove nothing.
        ASSERT_NE (expected, 740);
        e.view().mouseDown (e.event ({ 740.0f, y }, { 740.0f, y }, Mods::leftButtonModifier));
        EXPECT_EQ (e.doc().getSelection(), Range (740, 740));      // snapped only at release
        e.view().mouseUp (e.event ({ 740.0f, y }, { 740.0f, y }, {}));
        EXPECT_EQ (e.doc().getSelection(), Range (expected, expected));

        options.autoSnap = false;
        e.context.setOptions (options);
        e.doc().addMarker (200, {});
        e.doc().addMarker (600, {});
        // The markers at 200 and 600 enclose the click at 400. After 600 there is no further
        // marker, so the second click's range runs to the end of the document at 441000.
        e.gesture ({ 400.0f, y }, {}, Mods::commandModifier);
        EXPECT_EQ (e.doc().getSelection(), Range (200, 600));
        e.gesture ({ 600.0f, y }, {}, Mods::commandModifier);       // a boundary at the click counts as before it
        EXPECT_EQ (e.doc().getSelection(), Range (600, 441000));

        e.gesture ({ 100.0f, y }, { { 150.0f, y }, { 300.0f, y } }, Mods::altModifier);
        EXPECT_EQ (e.doc().getSelection(), Range (100, 300));
        // The view spanned far more than 300 samples before, so a shorter one shows that the
        // gesture zoomed in. The containment check leaves out the last selected sample, so
        // rounding at the view's end does not fail it.
        const auto visible = e.editor->timeline.getVisibleRange();
        EXPECT_LT (visible.getLength(), 300);
        EXPECT_TRUE (visible.contains (Range (100, 300).withEnd (299)));
    }

    TEST (WaveformMouse, StereoSidesAndTheMixLane)
    {
        using Lane = WaveformView::StereoLane;
        using Pick = WaveformView::StereoPick;
        // Two lanes of one source, each 100 px high, with channel 0 above channel 1. Their centres
        // lie at y 50 and 150. From one centre to the other, both included, a point means both
        // channels, written as an empty set. Nearer the outer edges it means one channel, and y
        // 250 is outside and picks nothing.
        const std::vector<Lane> lanes { { 0, 0, { 0, 0, 100, 100 } }, { 0, 1, { 0, 100, 100, 100 } } };
        struct Case { float y; std::optional<Pick> pick; };
        const Case cases[] {
            { 10.0f, Pick { 0, { 0 } } }, { 49.0f, Pick { 0, { 0 } } }, { 50.0f, Pick { 0, {} } },
            { 150.0f, Pick { 0, {} } }, { 151.0f, Pick { 0, { 1 } } }, { 250.0f, std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ (WaveformView::findStereoSide (lanes, { 50.0f, c.y }, {}), c.pick) << c.y;
        // With a source given, a point outside its lanes still gets a side of that source: y 250
        // lies below the lower centre, so it is channel 1.
        EXPECT_EQ (WaveformView::findStereoSide (lanes, { 500.0f, 250.0f }, 0), (Pick { 0, { 1 } }));

        MouseEditor stereo;
        const auto lanesOf = stereo.view().layoutLanes (*stereo.doc().getState());
        ASSERT_EQ (lanesOf.size(), 2u);
        stereo.gesture ({ 100.0f, (float) lanesOf[0].bounds.getY() + 5.0f }, {});
        EXPECT_EQ (stereo.doc().getSelectedChannels(), std::set<int> { 0 });
        stereo.gesture ({ 100.0f, (float) lanesOf[1].bounds.getBottom() - 5.0f }, {});
        EXPECT_EQ (stereo.doc().getSelectedChannels(), std::set<int> { 1 });
        stereo.gesture ({ 100.0f, (float) lanesOf[0].bounds.getBottom() - 2.0f }, {});
        EXPECT_TRUE (stereo.doc().getSelectedChannels().empty());

        MouseEditor tracks (2, 441000, 2);
        auto& doc = tracks.doc();
        const auto trackLanes = tracks.view().layoutLanes (*doc.getState());
        // A lane whose source is not 0 belongs to a track, and that source is the id the track
        // selection holds.
        const auto& trackLane = *std::find_if (trackLanes.begin(), trackLanes.end(), [] (auto& l) { return l.sourceId != 0; });
        const auto mix = getMixLaneBounds (*doc.getState(), tracks.view().getLanesArea());
        const juce::Point<float> press (100.0f, (float) trackLane.laneBounds.getCentreY());
        const auto held = Mods (Mods::leftButtonModifier);
        tracks.view().mouseDown (tracks.event (press, press, held));
        EXPECT_EQ (doc.getSelectedTracks(), std::set<int> { trackLane.sourceId });
        // The track selection follows the pointer and not the press: over the mix lane it empties
        // and back over the track it returns, all within one gesture.
        tracks.view().mouseDrag (tracks.event ({ 200.0f, (float) mix.getCentreY() }, press, held));
        EXPECT_TRUE (doc.getSelectedTracks().empty());
        tracks.view().mouseDrag (tracks.event ({ 250.0f, press.y }, press, held));
        EXPECT_EQ (doc.getSelectedTracks(), std::set<int> { trackLane.sourceId });
        tracks.view().mouseUp (tracks.event ({ 250.0f, press.y }, press, {}));
    }

    TEST (WaveformMouse, APressRightAfterTheMenuIsIgnored)
    {
        MouseEditor e;
        const auto y = e.laneY (0) + 30.0f;
        e.doc().setSelection ({ 10, 20 });
        // Acts as if a menu had closed just now. The gesture that follows must have no effect at
        // all, its drag and release included. With 301 ms gone by, as further down, the same
        // gesture selects.
        e.view().menuClosedAt = juce::Time::getMillisecondCounter();
        e.gesture ({ 300.0f, y }, { { 400.0f, y } });
        EXPECT_EQ (e.doc().getSelection(), Range (10, 20));
        // The release has to clear the flag, or later gestures would be dropped as well.
        EXPECT_FALSE (e.view().ignoreGesture);

        e.view().menuClosedAt = juce::Time::getMillisecondCounter() - 301;
        e.gesture ({ 300.0f, y }, { { 400.0f, y } });
        EXPECT_EQ (e.doc().getSelection(), Range (300, 400));
    }

    TEST (WaveformMouse, WheelZoomsAroundThePointerAndScrollsLanes)
    {
        MouseEditor e (2, 441000, 8);
        auto& timeline = e.editor->timeline;
        timeline.setView (10000.0, 4.0);
        const juce::Point<float> at (250.0f, e.laneY (0));
        // The sample under the pointer, 250 * 4 + 10000 = 11000, has to stay there while the scale
        // changes.
        const auto under = at.x * timeline.samplesPerPixel + timeline.viewStart;

        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.25f;
        e.view().mouseWheelMove (e.event (at, at, Mods::commandModifier), wheel);
        // The scale is divided by exp (2 * deltaY). A delta of 0.25 gives about 1.65, so 4 samples
        // per pixel become about 2.43, and the view start moves to about 10393.5 to keep sample
        // 11000 at x 250.
        EXPECT_NEAR (timeline.samplesPerPixel, 4.0 / std::exp (0.5), 1e-9);
        EXPECT_NEAR (at.x * timeline.samplesPerPixel + timeline.viewStart, under, 1e-6);

        // With this much room neither step below meets the scroll limit. One unit of deltaY is 400
        // px and a negative one increases the scroll: -0.5 goes from 0 to 200, then 0.25 goes back
        // to 100.
        ASSERT_GE (e.view().getMaxTrackScroll(), 300);
        wheel.deltaY = -0.5f;
        e.view().mouseWheelMove (e.event (at, at, {}), wheel);
        EXPECT_EQ (timeline.trackScroll, 200);
        wheel.deltaY = 0.25f;
        e.view().mouseWheelMove (e.event (at, at, {}), wheel);
        EXPECT_EQ (timeline.trackScroll, 100);

        const auto zoom = timeline.verticalZoom;
        wheel.deltaY = 0.5f;
        e.view().mouseWheelMove (e.event (at, at, Mods::altModifier), wheel);
        // The exponent is again twice the delta, here 1, but it multiplies the zoom, which is held
        // between 1 and 64.
        EXPECT_NEAR (timeline.verticalZoom, juce::jlimit (1.0f, 64.0f, zoom * (float) std::exp (1.0)), 1e-4);
    }

    TEST (WaveformMouse, ARegionBarNestedInALongerRegionIsTheOneClicked)
    {
        MouseEditor e;
        const auto song = e.doc().addRegion ({ 0, 900 }, "Song");
        const auto chorus = e.doc().addRegion ({ 200, 400 }, "Chorus");
        std::vector<std::pair<int, bool>> shown;
        e.view().onShowRegion = [&] (int id, bool focusName) { shown.push_back ({ id, focusName }); };

        struct Case { float x; int clicks; std::pair<int, bool> expected; };
        const Case cases[] {
            { 300.0f, 2, { chorus, true } },    // the nested bar is drawn on top
            { 600.0f, 2, { song, true } },
            { 300.0f, 1, { chorus, false } },
            { 100.0f, 1, { song, false } },
        };
        for (const auto& c : cases)
        {
            shown.clear();
            // At y 10 the pointer is on the region bars. With one sample per pixel, x 300 lies in
            // both regions, while 600 and 100 lie in the longer one alone.
            const juce::Point<float> at { c.x, 10.0f };
            if (c.clicks == 2)
                e.view().mouseDoubleClick (e.event (at, at, {}, 2));
            else
                e.gesture (at, {});
            ASSERT_FALSE (shown.empty()) << c.x;
            EXPECT_EQ (shown.back(), c.expected) << c.x << " clicks " << c.clicks;
        }
    }

    //==============================================================================
    TEST (WaveformPictures, CursorsMenuEditorAndForms)
    {
        for (auto [kind, name] : { std::pair { WaveformCursor::select, "cursor-select.png" },
                                   { WaveformCursor::left, "cursor-left.png" }, { WaveformCursor::right, "cursor-right.png" },
                                   { WaveformCursor::pencil, "cursor-pencil.png" } })
        {
            const auto image = getCursorImage (kind);
            // Look at them larger, on grey, as on a screen.
            juce::Image shown (juce::Image::RGB, image.getWidth() * 4, image.getHeight() * 4, true);
            juce::Graphics g (shown);
            g.fillAll (juce::Colour (0xff808890));
            g.drawImageTransformed (image, juce::AffineTransform::scale (4.0f));
            test::savePicture (shown, name);
            // Something of both colours is drawn.
            int black = 0, white = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    // Counted on the image itself, not on the enlarged picture. Pixels that are
                    // partly transparent, with an alpha of 200 or less, count for neither colour.
                    const auto p = image.getPixelAt (x, y);
                    black += p.getAlpha() > 200 && p.getBrightness() < 0.2f;
                    white += p.getAlpha() > 200 && p.getBrightness() > 0.8f;
                }
            EXPECT_GT (black, 20) << name;
            EXPECT_GT (white, 10) << name;
        }

        MouseEditor e;
        e.editor->setSize (1000, 560);
        e.doc().setSelection ({ 20000, 60000 });
        e.doc().setSelectedChannels ({ 0 }, 0);
        e.editor->timeline.showRange ({ 0, 100000 });
        test::savePicture (e.editor->createComponentSnapshot (e.editor->getLocalBounds()), "editor-one-channel.png");

        // Waits for the dialog with this title, saves its picture and closes it. A failed
        // assertion in here leaves just the lambda, so the test goes on with the next form.
        const auto snapshotFront = [] (const char* title, const char* name)
        {
            juce::DialogWindow* window = nullptr;
            ASSERT_TRUE (test::runMessagesUntil ([&] { return (window = test::findDialogWindow (title)) != nullptr && window->isShowing(); }, 5000));
            test::savePicture (window->createComponentSnapshot (window->getLocalBounds()), name);
            // Leaving the modal state does not delete the window at once; that happens through
            // later messages. The pointer turns null on deletion, and waiting for it keeps this
            // window from lingering behind the next one.
            juce::Component::SafePointer<juce::DialogWindow> safe (window);
            window->exitModalState (0);
            test::runMessagesUntil ([&] { return safe == nullptr; }, 5000);
        };
        askForDuration ("Insert Silence", "Length", e.context, 44100.0, 44100, {}, false);
        snapshotFront ("Insert Silence", "form-insert-silence.png");
        askForSelection (e.context, 44100.0, 441000, { 44100, 88200 }, {}, SelectionField::start);
        snapshotFront ("Set Selection", "form-set-selection.png");
        showLoopTuner (e.context, e.doc(), { 44100, 88200 }, {});
        snapshotFront ("Loop Tuner", "form-loop-tuner.png");
        askForTone (e.context, 44100.0, {}, 44100, {});
        snapshotFront ("Insert Tone", "form-insert-tone.png");

        // The progress window of a copy that takes a while.
        std::atomic<bool> release { false };
        bool finished = false;
        // After reporting 40 % the job waits until release is set, so the window stays up for as
        // long as the picture needs. The test runs messages meanwhile, so the flag is shared
        // between threads and must be atomic.
        runWithProgress ("Copying...", [&release] (const std::function<bool (double)>& progress)
        {
            progress (0.4);
            while (! release)
                juce::Thread::sleep (5);
            return true;
        }, [&finished] (bool) { finished = true; });
        juce::Component* progressWindow = nullptr;
        test::runMessagesUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "Copying..." && c->isShowing())
                    progressWindow = c;
            return progressWindow != nullptr;
        }, 5000);
        ASSERT_NE (progressWindow, nullptr);
        test::runMessagesUntil ([] { return false; }, 150);     // the bar takes the fraction
        test::savePicture (progressWindow->createComponentSnapshot (progressWindow->getLocalBounds()), "copying.png");
        // Lets the job return. The test waits for the end because the job and its callback refer
        // to local variables of this function.
        release = true;
        EXPECT_TRUE (test::runMessagesUntil ([&] { return finished; }, 5000));

        // The right-click menu as the menu window draws it.
        e.context.commandManager.registerAllCommandsForTarget (e.editor.get());
        test::TestHost host (e.context);
        host.commandTarget = [&e] { return e.editor.get(); };
        e.context.commandManager.setFirstCommandTarget (e.editor.get());
        auto menu = makeRightClickMenu (e.context);
        EXPECT_EQ (menu.getNumItems(), 8);
        auto* top = new juce::Component();
        top->setBounds (100, 100, 400, 300);
        top->addToDesktop (0);
        top->setVisible (true);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 150, 150, 1, 1 }));
        juce::Component* menuWindow = nullptr;
        test::runMessagesUntil ([&]
        {
            // The menu window is recognised by being shown, not being top and being higher than
            // 100 px. If several components match, the last one in the desktop's order is taken.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c != top && c->isShowing() && c->getHeight() > 100)
                    menuWindow = c;
            return menuWindow != nullptr;
        }, 5000);
        ASSERT_NE (menuWindow, nullptr);
        test::runMessagesUntil ([] { return false; }, 200);
        test::savePicture (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds()), "right-click-menu.png");
        juce::PopupMenu::dismissAllActiveMenus();
        test::runMessagesUntil ([] { return false; }, 200);
        // The command manager keeps a plain pointer to its target, and the editor is destroyed
        // before the fixture, so the pointer is taken back while both exist.
        e.context.commandManager.setFirstCommandTarget (nullptr);
        delete top;
    }
}
