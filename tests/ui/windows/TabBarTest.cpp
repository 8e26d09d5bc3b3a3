#include "UiFixture.h"

namespace varn
{
    namespace
    {
        using TabButton = MainComponent::TabButton;

        TabButton& tabButton (MainComponent& component, int index)
        {
            auto* button = dynamic_cast<TabButton*> (component.getTabs().getTabbedButtonBar().getTabButton (index));
            EXPECT_NE (button, nullptr);
            return *button;
        }

        /** A mouse event on the button at a point of the button, pressed at `down`. */
        juce::MouseEvent mouseAt (juce::Component& button, juce::Point<float> at, juce::Point<float> down, bool dragged)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &button, &button, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, dragged);
        }

        void xdotool (const juce::String& arguments)
        {
            juce::ChildProcess process;
            ASSERT_TRUE (process.start ("xdotool " + arguments));
            process.waitForProcessToFinish (5000);
        }

        void moveMouse (juce::Point<int> screen)
        {
            xdotool ("mousemove " + juce::String (screen.x) + " " + juce::String (screen.y));
            test::UiFixture::settle (60);
        }

        /** Presses on a tab, moves in steps to the screen point and lets go; then runs messages
            until `done` holds (or a while). */
        void dragWithMouse (MainComponent& source, juce::Component& grab, juce::Point<int> to,
                            std::function<bool()> done = [] { return false; })
        {
            // Where the tab is once the layout has settled: a tab bar that just lost or gained a
            // tab (or a window the window manager is still moving) puts it elsewhere a moment later.
            auto from = grab.getScreenBounds().getCentre();
            for (int checks = 0; checks < 20; ++checks)
            {
                test::UiFixture::settle (150);
                const auto now = grab.getScreenBounds().getCentre();
                if (now == from && checks > 0)
                    break;
                from = now;
            }
            // The press must land on what is under the point: the pointer is moved there until the
            // X server has it there, and pressed until the component under it has the press (a
            // loaded window manager may still be raising or focusing the window).
            auto* target = &grab;
            const auto pointerAt = [&from] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == from; };
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                // The window's layout may still move the tab (a strip above it coming or going).
                from = grab.getScreenBounds().getCentre();
                moveMouse (from.translated (1, 1));
                moveMouse (from);
                test::runMessagesUntil (pointerAt, 2000);
                test::UiFixture::settle (100);
                xdotool ("mousedown 1");
                if (test::runMessagesUntil ([target] { return target->isMouseButtonDown (true); }, 2000))
                    break;
                xdotool ("mouseup 1");
                test::UiFixture::settle (300);
            }
            ASSERT_TRUE (target->isMouseButtonDown (true))
                << "the press at " << from.toString() << " did not reach the tab at " << target->getScreenBounds().toString()
                << "; under the pointer: " << [] {
                       auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
                       return under != nullptr ? juce::String (typeid (*under).name()) + " \"" + under->getName() + "\"" : juce::String ("nothing");
                   }();
            // Straight up out of the bar first, so the drag and drop has begun before crossing;
            // each step waits for the program to start it.
            for (int up = 10; up <= 100 && ! source.isDragAndDropActive(); up += 10)
            {
                moveMouse (from.translated (0, -up));
                test::runMessagesUntil ([&] { return source.isDragAndDropActive(); }, up == 100 ? 1500 : 200);
            }
            EXPECT_TRUE (source.isDragAndDropActive());
            const auto above = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
            for (int step = 1; step <= 16; ++step)
                moveMouse (above + (to - above) * step / 16);
            test::UiFixture::settle (300);
            xdotool ("mouseup 1");
            test::runMessagesUntil (done, 1500);
        }

        juce::Point<int> screenCentre (juce::Component& c) { return c.getScreenBounds().getCentre(); }

        /** Puts the pointer on the component, retrying while a busy window manager catches up. */
        void pointAt (juce::Component& c)
        {
            for (int attempt = 0; attempt < 6 && ! c.isMouseOver(); ++attempt)
            {
                moveMouse (screenCentre (c).translated (2, 1));
                moveMouse (screenCentre (c));
                test::runMessagesUntil ([&] { return c.isMouseOver(); }, 500);
            }
        }
    }

    TEST (TabBar, TheSelectedTabStaysShownAndTheOthersGoToTheMoreMenu)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        window.setSize (600, 400);
        auto& component = window.getMainComponent();
        for (int i = 0; i < 10; ++i)
            component.addDocument (test::UiFixture::makeDocument());
        ui.settle (200);

        auto& tabs = component.getTabs();
        auto& bar = tabs.getTabbedButtonBar();
        EXPECT_EQ (bar.getHeight(), 28);
        const auto shown = tabs.layOut (28);
        ASSERT_EQ (shown.size(), 10u);
        EXPECT_TRUE (shown[9]);
        EXPECT_GT (tabButton (component, 9).getWidth(), 0);

        juce::StringArray hidden;
        int right = 0;
        for (int i = 0; i < 10; ++i)
            if (shown[(size_t) i])
                right = juce::jmax (right, tabButton (component, i).getRight());
            else
            {
                hidden.add (tabs.getTabNames()[i]);
                EXPECT_EQ (tabButton (component, i).getWidth(), 0) << i;
            }
        EXPECT_FALSE (hidden.isEmpty());
        EXPECT_LE (right, bar.getWidth() - MainComponent::Tabs::overflowRoom + 1);

        auto& more = tabs.getMoreButton();
        EXPECT_TRUE (more.isVisible());
        EXPECT_EQ (more.hiddenCount, hidden.size());
        EXPECT_EQ (more.getBounds(), juce::Rectangle<int> (bar.getWidth() - 84, 0, 84, 28));

        juce::StringArray listed;
        auto menu = tabs.createMoreMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            listed.add (it.getItem().text);
        EXPECT_EQ (listed, hidden);

        test::savePicture (window.getMainComponent().createComponentSnapshot (window.getMainComponent().getLocalBounds()),
                           "tabs-ten-at-600.png");

        // When all fit again the button goes.
        window.setSize (1200, 400);
        while (component.getNumDocuments() > 3)
            component.releaseEditor (*component.getEditor (0)).reset();
        ui.settle (200);
        EXPECT_FALSE (more.isVisible());
    }

    TEST (TabBar, ShortDragsDoNothingLongerOnesReorderAndFarOnesLeaveTheBar)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        test::UiFixture::place (window, { 40, 120, 900, 500 });
        auto& component = window.getMainComponent();
        std::vector<DocumentEditor*> editors;
        for (int i = 0; i < 3; ++i)
            editors.push_back (component.addDocument (test::UiFixture::makeDocument()));
        ui.settle (500);

        auto& first = tabButton (component, 0);
        const auto x0 = first.getX();
        const juce::Point<float> down (10.0f, 10.0f);
        first.mouseDown (mouseAt (first, down, down, false));
        first.mouseDrag (mouseAt (first, down + juce::Point<float> (4.0f, 0.0f), down, true));
        EXPECT_FALSE (first.isReordering());
        EXPECT_EQ (first.getX(), x0);

        first.mouseDrag (mouseAt (first, down + juce::Point<float> (5.0f, 0.0f), down, true));
        EXPECT_TRUE (first.isReordering());
        EXPECT_EQ (first.getX(), x0 + 5);

        // 40 px above the bar still reorders; the tab cannot go left of the bar.
        first.mouseDrag (mouseAt (first, juce::Point<float> (-200.0f, -40.0f - (float) first.getY()) , down, true));
        EXPECT_TRUE (first.isReordering());
        EXPECT_FALSE (first.isDraggedOut());
        EXPECT_EQ (first.getX(), 0);
        first.mouseUp (mouseAt (first, down, down, true));
        EXPECT_FALSE (first.isReordering());

        // Dragging the first tab past the middle of the second swaps them.
        auto& again = tabButton (component, 0);
        const float pastMiddle = (float) tabButton (component, 1).getBounds().getCentreX() - (float) again.getWidth() + 12.0f;
        again.mouseDown (mouseAt (again, down, down, false));
        again.mouseDrag (mouseAt (again, down + juce::Point<float> (pastMiddle, 0.0f), down, true));
        again.mouseUp (mouseAt (again, down + juce::Point<float> (pastMiddle, 0.0f), down, true));
        EXPECT_EQ (component.indexOf (*editors[0]), 1);
        EXPECT_EQ (component.indexOf (*editors[1]), 0);

        // Beyond 40 px above the bar with the real mouse a drag and drop starts (the exact
        // 40 px edge is checked above; the window manager may shift the real pointer by a pixel),
        // and a drop back on the bar keeps the tab in its window.
        bool movedOut = false;
        component.onMoveToNewWindow = [&] (std::unique_ptr<DocumentEditor>, juce::Point<int>) { movedOut = true; };
        auto& third = tabButton (component, 2);
        const auto start = screenCentre (third);
        const auto barTop = component.getTabs().getTabbedButtonBar().getScreenY();
        pointAt (third);
        ASSERT_TRUE (third.isMouseOver());
        xdotool ("mousedown 1");
        test::runMessagesUntil ([&] { return third.isMouseButtonDown(); }, 2000);
        EXPECT_TRUE (third.isMouseButtonDown());
        for (int y = start.y; y >= barTop - 36; y -= 8)
            moveMouse ({ start.x, y });
        moveMouse ({ start.x, barTop - 36 });
        EXPECT_TRUE (third.isReordering());
        EXPECT_FALSE (component.isDragAndDropActive());
        moveMouse ({ start.x, barTop - 45 });
        EXPECT_TRUE (third.isDraggedOut());
        moveMouse ({ start.x, barTop - 50 });
        EXPECT_TRUE (component.isDragAndDropActive());
        moveMouse (start);
        xdotool ("mouseup 1");
        ui.settle (400);
        EXPECT_FALSE (movedOut);
        EXPECT_EQ (component.getNumDocuments(), 3);
    }

    TEST (TabBar, ATabDroppedOnAnotherWindowLandsBeforeTheTabRightOfTheDrop)
    {
        test::UiFixture ui;
        auto& source = ui.makeWindow();
        auto& target = ui.makeWindow();
        test::UiFixture::place (source, { 40, 120, 560, 400 });
        test::UiFixture::place (target, { 660, 120, 560, 400 });
        auto& from = source.getMainComponent();
        auto& to = target.getMainComponent();
        auto* moving = from.addDocument (test::UiFixture::makeDocument());
        from.addDocument (test::UiFixture::makeDocument());
        to.addDocument (test::UiFixture::makeDocument());
        to.addDocument (test::UiFixture::makeDocument());
        int emptied = 0;
        from.onEmpty = [&] { ++emptied; };
        ui.settle (500);

        // Dropped on the target's document area left of its second tab's middle: index 1.
        auto& secondThere = tabButton (to, 1);
        const auto dropX = secondThere.getScreenBounds().getCentreX() - 10;
        dragWithMouse (from, tabButton (from, 0), { dropX, to.getScreenBounds().getCentreY() },
                       [&] { return to.getNumDocuments() == 3; });
        ASSERT_EQ (to.getNumDocuments(), 3);
        EXPECT_EQ (to.indexOf (*moving), 1);
        EXPECT_EQ (from.getNumDocuments(), 1);
        EXPECT_EQ (emptied, 0);

        // The last tab dropped right of every middle: appended, and the source says it is empty once.
        auto* last = from.getEditor (0);
        dragWithMouse (from, tabButton (from, 0), { to.getScreenBounds().getRight() - 20, to.getScreenBounds().getCentreY() },
                       [&] { return emptied > 0; });
        ui.settle (200);
        EXPECT_EQ (to.indexOf (*last), 3);
        EXPECT_EQ (from.getNumDocuments(), 0);
        EXPECT_EQ (emptied, 1);
    }

    TEST (TabBar, OverTheDesktopATwoTabWindowMovesTheTabOutAndAOneTabWindowKeepsIt)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        test::UiFixture::place (window, { 40, 120, 600, 400 });
        auto& component = window.getMainComponent();
        component.addDocument (test::UiFixture::makeDocument());
        auto* second = component.addDocument (test::UiFixture::makeDocument());
        std::vector<std::pair<DocumentEditor*, juce::Point<int>>> moved;
        std::vector<std::unique_ptr<DocumentEditor>> kept;
        component.onMoveToNewWindow = [&] (std::unique_ptr<DocumentEditor> editor, juce::Point<int> at)
        {
            moved.push_back ({ editor.get(), at });
            kept.push_back (std::move (editor));
        };
        ui.settle (500);

        dragWithMouse (component, tabButton (component, 1), { 900, 600 }, [&] { return ! moved.empty(); });
        ASSERT_EQ (moved.size(), 1u);
        EXPECT_EQ (moved[0].first, second);
        EXPECT_EQ (moved[0].second, juce::Point<int> (900, 600));
        EXPECT_EQ (component.getNumDocuments(), 1);

        dragWithMouse (component, tabButton (component, 0), { 900, 600 });
        EXPECT_EQ (moved.size(), 1u);
        EXPECT_EQ (component.getNumDocuments(), 1);
        kept.clear();
    }

    TEST (TabBar, PicturesOfThreeTabsWithOneChanged)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        window.setSize (1200, 500);
        auto& component = window.getMainComponent();
        for (int i = 0; i < 3; ++i)
            component.addDocument (test::UiFixture::makeDocument());
        component.getEditor (1)->getDocument().insertSilence (0, 10);
        ui.settle (300);

        auto image = component.createComponentSnapshot (component.getLocalBounds());
        test::savePicture (image, "tabs-three-at-1200.png");
        auto& front = tabButton (component, 2);
        const auto at = component.getLocalArea (&front, front.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (at.getX() + 4, at.getY() + 4), juce::Colour (0xff2a2b30));
        EXPECT_EQ (image.getPixelAt (at.getX() + 4, at.getBottom() - 1), juce::Colour (0xff4f7cff));
        EXPECT_EQ (image.getPixelAt (at.getX() + 4, at.getBottom() - 2), juce::Colour (0xff4f7cff));
        EXPECT_EQ (image.getPixelAt (at.getX() + 4, at.getBottom() - 3), juce::Colour (0xff2a2b30));
        EXPECT_TRUE (component.getTabs().getTabNames()[1].endsWith (juce::String::fromUTF8 (" \xe2\x80\xa2")));

        window.setSize (600, 500);
        ui.settle (300);
        test::savePicture (component.createComponentSnapshot (component.getLocalBounds()), "tabs-three-at-600.png");
    }
}
