/*
 * Follows Inspector sections as they leave for floating palettes and return, with two documents
 * and their Inspectors on screen. Scene builds the windows and wires a FloatingSections to them:
 * the layout in the context's options says which sections float, drags reach place() and drag()
 * through the TestHost or straight from a test, and the palette's holder shows the section of the
 * front document. Places are kept in the context's settings, which outlive the palettes, and a
 * restart reads them from there. Window moves are answered late, so positions are often waited for
 * before they are compared.
 */
#include "ui/FloatingBars.h"
#include "ui/FloatingSections.h"
#include "views/inspector/InspectorSection.h"

#include "TestHost.h"
#include "TestSupport.h"
#include "WindowSearch.h"
#include "UiFixture.h"

namespace varn
{
    namespace
    {
        // The hook captures this and reads the flag at each call, so a test can send the program
        // to the back by setting foreground to false. The hook must go before the object does,
        // hence the destructor.
        struct InForeground
        {
            InForeground()  { FloatingPanel::foregroundTestForTesting = [this] { return foreground; }; }
            ~InForeground() { FloatingPanel::foregroundTestForTesting = nullptr; }
            bool foreground = true;
        };

        void setLayout (AppContext& context, const std::function<void (InspectorLayout&)>& change)
        {
            // A changed copy goes in through setOptions(), which is what lets the palettes hear of
            // it; they get 300 ms to follow.
            auto options = context.options;
            change (options.inspectorLayout);
            context.setOptions (options);
            test::UiFixture::settle (300);
        }

        // Two main windows side by side, each with a document and its Inspector: the "inspectors" scene.
        struct Scene
        {
            Scene()
            {
                auto& left = ui.makeWindow();
                auto& right = ui.makeWindow();
                test::UiFixture::place (left, { 0, 40, 620, 700 });
                test::UiFixture::place (right, { 640, 40, 620, 700 });
                a = left.getMainComponent().addDocument (test::UiFixture::makeDocument());
                b = right.getMainComponent().addDocument (test::UiFixture::makeDocument());
                left.getMainComponent().setInspectorShown (true);
                right.getMainComponent().setInspectorShown (true);
                front = a;
                test::UiFixture::settle (300);
                makeSections();
            }

            // Called again by the restart test to replace both objects while the windows and the
            // context live on.
            void makeSections()
            {
                // Both callbacks capture this and look at the members when called: a change of
                // front, or a null for a closed document, counts from the next call without any
                // rewiring.
                sections = std::make_unique<FloatingSections> (
                    ui.context(), [this]() -> Inspector* { return front != nullptr ? &front->inspector : nullptr; },
                    [this] (juce::Point<int> p) -> Inspector*
                    {
                        for (auto* editor : { a, b })
                            if (editor != nullptr && editor->inspector.isOver (p))
                                return &editor->inspector;
                        return nullptr;
                    });
                host = std::make_unique<test::TestHost> (ui.context());
                host->onPlaceSection = [this] (const juce::String& key, juce::Point<int> at) { sections->place (key, at); };
                // done is false while the button is held and true for the call that lets the
                // section go.
                host->onDragSection = [this] (const juce::String& key, juce::Point<int> from, juce::Point<int> to, bool done)
                {
                    sections->drag (key, from, to, done);
                };
            }

            ~Scene()
            {
                // The host goes first because its callbacks use sections. The sections go before
                // the fixture, since their palettes hold components that belong to the Inspectors
                // in its windows.
                host.reset();
                sections.reset();
            }

            juce::Point<int> over (DocumentEditor& editor, int y = 60) const
            {
                // A screen point 100 in from the Inspector's left edge. y picks the gap among the
                // sections: 5 gives the one before the first section.
                return editor.inspector.getScreenBounds().getTopLeft() + juce::Point<int> (100, y);
            }

            // Declared first and so destroyed last: the members below use its context and windows.
            test::UiFixture ui;
            InForeground foreground;
            // Not owned: the main windows hold the editors. A test that closes a document must
            // null its pointers here itself.
            DocumentEditor* a = nullptr;
            DocumentEditor* b = nullptr;
            DocumentEditor* front = nullptr;
            std::unique_ptr<FloatingSections> sections;
            std::unique_ptr<test::TestHost> host;
        };

        /** A press, drags through the points and a release of the left button, as the window
            system delivers them to the window under the press. */
        void dragWithMouse (juce::Component& window, juce::Point<int> from, std::initializer_list<juce::Point<int>> through,
                            const std::function<void()>& beforeRelease = {})
        {
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            auto time = juce::Time::currentTimeMillis();
            const auto send = [&] (juce::Point<int> screen, bool down)
            {
                time += 30;
                // Converted at each event, because a palette moves under its own drag: the same
                // screen point then has other coordinates in the window.
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                        window.getLocalPoint (nullptr, screen).toFloat(),
                                        down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, 0.0f, time);
            };
            send (from, true);
            auto last = from;
            for (const auto& p : through)
            {
                send (p, true);
                last = p;
            }
            // Runs with the button still down, the only time the drag image can be looked at;
            // after the release it is gone.
            if (beforeRelease)
                beforeRelease();
            send (last, false);
        }

        /** The picture that follows the pointer while a section is torn off. */
        juce::Component* findDragImage()
        {
            auto& desktop = juce::Desktop::getInstance();
            // The palettes may be on top as well, but they are TopLevelWindows; the first visible
            // always-on-top component that is not one is taken for the image.
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && c->isAlwaysOnTop()
                                                         && dynamic_cast<juce::TopLevelWindow*> (c) == nullptr)
                    return c;
            return nullptr;
        }
    }

    TEST (FloatingSections, TornSectionsFloatWhereReleasedAndFollowTheFrontDocument)
    {
        Scene s;
        auto& context = s.ui.context();

        // Released at a point: the palette's content starts exactly there.
        const juce::Point<int> released (400, 300);
        // The place is given before the section is torn off, so that the palette made by the
        // layout change opens there.
        s.sections->place ("Selection", released);
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Selection"); });
        auto* palette = s.sections->getPalette ("Selection");
        ASSERT_NE (palette, nullptr);
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == released; }, 10000));
        // The same component, not a copy: it moves out of the Inspector into the holder.
        EXPECT_EQ (palette->holder.getHeld(), s.a->inspector.findSection ("Selection"));
        EXPECT_EQ (palette->holder.getWidth(), 289);
        test::savePicture (palette->holder.createComponentSnapshot (palette->holder.getLocalBounds()), "FloatingSelection.png");
        EXPECT_TRUE (test::closeTo (palette->holder.createComponentSnapshot ({ 0, 0, 289, 30 }).getPixelAt (100, 2),
                                    juce::Colour (0xff25262a)));

        // Never narrower than 220, neither from the program nor by the user's resizing.
        palette->holder.setSize (150, 400);
        // 150 is asked for and 220 comes out, in savedWidth too, which is the width that gets
        // stored; otherwise a restart could bring back the narrow one.
        EXPECT_EQ (palette->holder.getWidth(), 220);
        EXPECT_EQ (palette->holder.savedWidth, 220);
        palette->holder.setSize (289, 0);
        auto& window = palette->panel->getWindow();
        // setBoundsConstrained() goes through the window's constrainer, as dragging an edge does.
        // The 150 is the width of the window and not of the holder, so the check is for 220 or
        // more, not for an exact width.
        window.setBoundsConstrained (window.getBounds().withWidth (150));
        EXPECT_GE (palette->holder.getWidth(), 220);
        EXPECT_GE (palette->holder.savedWidth, 220);
        palette->holder.setSize (289, 0);

        // Another document in front: its own section, in the same place.
        s.front = s.b;
        // Nothing tells the sections that front has changed, so update() makes them ask again. The
        // palette and its place stay; only the held section is exchanged.
        s.sections->update();
        EXPECT_EQ (palette->holder.getHeld(), s.b->inspector.findSection ("Selection"));
        EXPECT_EQ (palette->panel->getTopLeft(), released);
        EXPECT_TRUE (s.a->inspector.findSection ("Selection")->floating);

        // No place stored: centred on the primary user area.
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Marker"); });
        auto* marker = s.sections->getPalette ("Marker");
        ASSERT_NE (marker, nullptr);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // Each half is rounded down by itself. With an area 1920 wide and a palette 289 wide, x is
        // 960 - 144 = 816 from the area's left, where halving the difference of 1631 would give
        // 815.
        const auto expected = area.getPosition() + juce::Point<int> (area.getWidth() / 2 - marker->holder.getWidth() / 2,
                                                                     area.getHeight() / 2 - marker->holder.getHeight() / 2);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return marker->panel->getTopLeft() == expected; }, 10000))
            << marker->panel->getTopLeft().toString() << " for " << expected.toString();

        // The close button hides the section; shown again, the palette comes back in place.
        palette->panel->getWindow().closeButtonPressed();
        test::UiFixture::settle (300);
        // Hidden and floating are kept apart: the key stays in floating, so showing the section
        // again brings back the palette and not a docked section.
        EXPECT_TRUE (context.options.inspectorLayout.hidden.contains ("Selection"));
        EXPECT_TRUE (context.options.inspectorLayout.floating.contains ("Selection"));
        EXPECT_FALSE (palette->panel->isVisible());
        setLayout (context, [] (InspectorLayout& l) { l.setShown ("Selection", true); });
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == released; }, 10000));

        // In the background every palette hides, and is back within 100 ms of returning. Going
        // to the back or the front changes the keyboard focus, which the command manager follows.
        s.foreground.foreground = false;
        context.commandManager.commandStatusChanged();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! palette->panel->isVisible() && ! marker->panel->isVisible(); }, 2000));
        // The stored place is four tokens, beginning with x, y and the width, so it starts with
        // "400 300" here. Hiding in the background must leave it at the point of release.
        const auto kept = juce::StringArray::fromTokens (context.getSettings().getValue ("floatingSection Selection"), " ", {});
        ASSERT_EQ (kept.size(), 4);
        EXPECT_EQ (juce::Point<int> (kept[0].getIntValue(), kept[1].getIntValue()), released);
        s.foreground.foreground = true;
        context.commandManager.commandStatusChanged();
        const auto back = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->isVisible() && marker->panel->isVisible(); }, 2000));
        EXPECT_LT (juce::Time::getMillisecondCounter() - back, 250u);
    }

    // The whole way with the mouse: a title bar dragged out of the Inspector floats where its
    // drag image was let go; the palette's title bar dragged over an Inspector docks it there.
    TEST (FloatingSections, ATitleBarDraggedOutFloatsThereAndDraggedBackDocks)
    {
        Scene s;
        auto& context = s.ui.context();
        auto& left = *s.ui.windows[0];
        auto* section = s.a->inspector.findSection ("Selection");
        ASSERT_NE (section, nullptr);
        s.a->inspector.revealSection ("Selection");
        test::UiFixture::settle (200);
        // The press is (60, 10) into the section, an offset that the image keeps under the pointer
        // throughout the drag.
        const auto grab = section->getScreenPosition() + juce::Point<int> (60, 10);
        const auto out = s.a->inspector.getScreenPosition() + juce::Point<int> (-180, 200);

        juce::Point<int> imageAt;
        dragWithMouse (left, grab, { grab + juce::Point<int> (0, 6), grab + juce::Point<int> (-60, 80), out }, [&]
        {
            auto* image = findDragImage();
            ASSERT_NE (image, nullptr);
            imageAt = image->getScreenPosition();
            EXPECT_EQ (imageAt, out - juce::Point<int> (60, 10));
            const auto picture = image->createComponentSnapshot (image->getLocalBounds());
            test::savePicture (picture, "SectionDragImage.png");
            EXPECT_EQ (picture.getPixelAt (0, picture.getHeight() / 2), juce::Colour (0xff4f7cff));
            EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() - 1), juce::Colour (0xff4f7cff));
        });
        EXPECT_EQ (findDragImage(), nullptr);
        test::UiFixture::settle (300);
        EXPECT_TRUE (context.options.inspectorLayout.floating.contains ("Selection"));
        auto* palette = s.sections->getPalette ("Selection");
        ASSERT_NE (palette, nullptr);
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_EQ (palette->holder.getHeld(), section);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == imageAt; }, 10000))
            << palette->panel->getTopLeft().toString() << " for " << imageAt.toString();

        // Nothing held, the holder shows the Inspector's panel colour.
        palette->holder.hold (nullptr);
        EXPECT_EQ (palette->holder.createComponentSnapshot ({ 0, 0, 20, 20 }).getPixelAt (10, 10), juce::Colour (0xff1c1e22));
        // Put back before the next drag, whose press is aimed at this section's title bar in the
        // palette.
        palette->holder.hold (section);

        // Its title bar in the palette, dragged over the other document's Inspector and let go.
        auto& window = palette->panel->getWindow();
        const auto title = section->getScreenPosition() + juce::Point<int> (60, 10);
        const auto over = s.over (*s.b, 5);
        dragWithMouse (window, title, { title + juce::Point<int> (0, 8), over }, [&]
        {
            EXPECT_TRUE (s.b->inspector.getDropGap().has_value());
            // Dragged by its title bar, the palette moves as far as the pointer has come since the
            // press, here over - title.
            EXPECT_EQ (palette->panel->getTopLeft(), imageAt + (over - title));
        });
        test::UiFixture::settle (300);
        EXPECT_FALSE (context.options.inspectorLayout.floating.contains ("Selection"));
        EXPECT_FALSE (palette->panel->isVisible());
        // The palette held the section of a, yet the drop was over b. The layout is shared by both
        // documents: b shows its own Selection section on top, and the component of a goes home to
        // its own column.
        EXPECT_EQ (s.b->inspector.getSections().front()->key, "Selection");
        EXPECT_EQ (s.a->inspector.findSection ("Selection")->getParentComponent(), &s.a->inspector.getColumn());
    }

    TEST (FloatingSections, DraggedPalettesOpenGapsAndDock)
    {
        Scene s;
        auto& context = s.ui.context();
        s.sections->place ("Selection", { 500, 200 });
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Selection"); });
        auto* palette = s.sections->getPalette ("Selection");
        ASSERT_NE (palette, nullptr);
        test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == juce::Point<int> (500, 200); }, 3000);

        // Across two Inspectors: the gap moves from the first to the second.
        const juce::Point<int> down (520, 210);
        // The press is (20, 10) into the palette. This call and the next two give the same start,
        // and the palette's place is worked out from it, not added up from step to step.
        s.sections->drag ("Selection", down, s.over (*s.a), false);
        EXPECT_TRUE (s.a->inspector.getDropGap().has_value());
        test::runMessagesUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 2000);
        test::savePicture (s.a->inspector.createComponentSnapshot (s.a->inspector.getLocalBounds()), "InspectorDropGap.png");
        s.sections->drag ("Selection", down, s.over (*s.b), false);
        EXPECT_FALSE (s.a->inspector.getDropGap().has_value());
        EXPECT_TRUE (s.b->inspector.getDropGap().has_value());
        EXPECT_EQ (palette->panel->getTopLeft(), juce::Point<int> (500, 200) + (s.over (*s.b) - down));

        // Let go over the desktop: it stays there and keeps the place.
        const juce::Point<int> desktop (600, 760);
        // 760 is below both windows, which end at 740. By the same reckoning the palette is sent
        // to (500 + 80, 200 + 550) = (580, 750), but the checks read its real place, and the
        // stored one has to match that.
        s.sections->drag ("Selection", down, desktop, true);
        EXPECT_FALSE (s.b->inspector.getDropGap().has_value());
        const auto kept = juce::StringArray::fromTokens (context.getSettings().getValue ("floatingSection Selection"), " ", {});
        ASSERT_EQ (kept.size(), 4);
        EXPECT_EQ (kept[0].getIntValue(), palette->panel->getTopLeft().x);
        EXPECT_EQ (kept[2].getIntValue(), palette->holder.savedWidth);

        // Let go over an Inspector: it docks at the gap, and the palette hides.
        const auto top = s.over (*s.b, 5);
        // Start and pointer are the same point, so the palette has no way to go and the pointer
        // alone decides the gap, here index 0, before the first section.
        s.sections->drag ("Selection", top, top, false);
        EXPECT_EQ (s.b->inspector.getDropGap()->first, 0);
        s.sections->drag ("Selection", top, top, true);
        test::UiFixture::settle (300);
        EXPECT_FALSE (context.options.inspectorLayout.floating.contains ("Selection"));
        EXPECT_EQ (s.b->inspector.getSections().front()->key, "Selection");
        EXPECT_FALSE (palette->panel->isVisible());
        EXPECT_EQ (s.b->inspector.findSection ("Selection")->getParentComponent(), &s.b->inspector.getColumn());
    }

    TEST (FloatingSections, ClosingTheDocumentWhoseSectionFloatsLeavesNothingDangling)
    {
        Scene s;
        auto& context = s.ui.context();
        s.front = s.b;
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Selection"); });
        auto* palette = s.sections->getPalette ("Selection");
        ASSERT_NE (palette, nullptr);
        // It is the section of b that floats, so that closing b takes away a component in use.
        ASSERT_EQ (palette->holder.getHeld(), s.b->inspector.findSection ("Selection"));

        auto& right = *s.ui.windows[1];
        // releaseEditor() hands over the ownership, so the document lives until editor.reset().
        // The scene's pointers are cleared before that, since its callbacks would still give them
        // out.
        auto editor = right.getMainComponent().releaseEditor (*s.b);
        s.b = nullptr;
        s.front = nullptr;
        editor.reset();
        // Checked before any update(): the holder must let go by itself when the section is
        // destroyed.
        EXPECT_EQ (palette->holder.getHeld(), nullptr);
        s.sections->update();
        EXPECT_FALSE (palette->panel->isVisible());
        s.front = s.a;
        s.sections->update();
        EXPECT_EQ (palette->holder.getHeld(), s.a->inspector.findSection ("Selection"));
    }

    // An alert takes the palettes off the top and puts them back; a restart puts each where it
    // was saved. Neither may move a palette by a pixel or change its width.
    TEST (FloatingSections, PalettesStayToThePixelAcrossAlertsAndARestart)
    {
        Scene s;
        auto& context = s.ui.context();
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // A transport the user widened past its ideal 640 and left above the bottom edge.
        context.getSettings().setValue ("floatingTransport", juce::String (area.getX() + 30) + " "
                                                                 + juce::String (area.getBottom() - 260) + " 1000");
        s.sections->place ("Selection", { 400, 300 });
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Selection"); });

        std::unique_ptr<FloatingBars> bars;
        const auto startBars = [&]
        {
            // The bars take the transport's saved x, y and width from the settings, which is why
            // that value is written before the first start.
            bars = std::make_unique<FloatingBars> (context, [] { return juce::String ("0:00.000"); });
            auto options = context.options;
            options.floatingBars = options.showToolbar = options.showTransport = true;
            context.setOptions (options);
        };
        startBars();

        const auto frames = [&]
        {
            auto* section = s.sections->getPalette ("Selection");
            // In the order section, toolbar, transport. A missing section palette gives an empty
            // rectangle, so the comparison fails instead of following a null pointer.
            return std::vector<juce::Rectangle<int>> { section != nullptr ? section->panel->getFrameBounds() : juce::Rectangle<int>(),
                                                       bars->getToolbarPalette().getPanel().getFrameBounds(),
                                                       bars->getTransportPalette().getPanel().getFrameBounds() };
        };
        const auto framesToString = [] (const std::vector<juce::Rectangle<int>>& f)
        {
            juce::String text;
            for (const auto& r : f)
                text << r.toString() << "; ";
            return text;
        };
        // Placed: every palette framed with its title bar, the section's content at its point and
        // the transport at its saved place; then the same frames twice running.
        const auto framed = [] (FloatingPanel& panel)
        {
            auto* peer = panel.getWindow().getPeer();
            return peer != nullptr && peer->getFrameSizeIfPresent() && peer->getFrameSizeIfPresent()->getTop() > 0;
        };
        const auto placed = [&]
        {
            auto* section = s.sections->getPalette ("Selection");
            auto& transport = bars->getTransportPalette().getPanel();
            // The section is checked by its content's corner and the transport by its frame's
            // corner, each as it was stored.
            return section != nullptr && framed (*section->panel) && framed (bars->getToolbarPalette().getPanel()) && framed (transport)
                   && section->panel->getTopLeft() == juce::Point<int> (400, 300)
                   && transport.getFrameBounds().getPosition() == juce::Point<int> (area.getX() + 30, area.getBottom() - 260);
        };
        const auto settled = [&]
        {
            // First the places, then rest: up to 20 samples 500 ms apart, until two in a row are
            // equal. About ten seconds without rest give false.
            if (! test::runMessagesUntil (placed, 10000))
                return false;
            auto last = frames();
            for (int i = 0; i < 20; ++i)
            {
                test::UiFixture::settle (500);
                const auto now = frames();
                if (now == last && placed())
                    return true;
                last = now;
            }
            return false;
        };
        ASSERT_TRUE (settled()) << framesToString (frames());
        const auto before = frames();
        // A palette that walked stays where it walked to: waiting a while for the frames to come
        // back hides nothing.
        const auto backInPlace = [&] { return test::runMessagesUntil ([&] { return frames() == before; }, 5000); };
        EXPECT_EQ (bars->getTransportPalette().getContent().getWidth(), 1000);
        // Element 1 is the toolbar: its frame is as wide as the user area.
        EXPECT_EQ (before[1].getWidth(), area.getWidth());

        // Ten times, so that a small shift per alert would add up.
        for (int i = 0; i < 10; ++i)
        {
            showAlert (juce::MessageBoxOptions().withTitle ("Alert " + juce::String (i)).withMessage ("Nothing moves.").withButton ("OK"),
                       nullptr);
            juce::AlertWindow* alert = nullptr;
            // The predicate also sets alert, which after a true result is not null and is on
            // screen.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr && alert->isShowing(); }, 5000));
            test::UiFixture::settle (150);
            auto* ok = test::findButton (*alert, "OK");
            ASSERT_NE (ok, nullptr);
            // triggerClick() only posts the click, so the loop waits until no alert is in front
            // before it opens the next.
            ok->triggerClick();
            ASSERT_TRUE (test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000));
            test::UiFixture::settle (150);
        }
        test::UiFixture::settle (1500);     // what the window manager would still do, it has done
        // The result is not used: the comparison below decides, and prints both sets of frames as
        // text.
        backInPlace();
        EXPECT_EQ (framesToString (frames()), framesToString (before));

        // A restart: everything saved and made anew.
        bars.reset();
        // The context is left alone, so options and settings carry over as after a real restart.
        // Until makeSections() replaces it, the old host has no sections to call, so no drag may
        // come in between.
        s.sections.reset();
        test::UiFixture::settle (300);
        s.makeSections();
        s.sections->update();
        startBars();
        settled();
        backInPlace();
        EXPECT_EQ (framesToString (frames()), framesToString (before));
        EXPECT_EQ (bars->getTransportPalette().getContent().getWidth(), 1000);
        bars.reset();
    }
}
