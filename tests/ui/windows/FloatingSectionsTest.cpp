#include "ui/FloatingSections.h"
#include "views/inspector/InspectorSection.h"

#include "UiFixture.h"

namespace varn
{
    namespace
    {
        struct InForeground
        {
            InForeground()  { FloatingPanel::foregroundTestForTesting = [this] { return foreground; }; }
            ~InForeground() { FloatingPanel::foregroundTestForTesting = nullptr; }
            bool foreground = true;
        };

        void setLayout (AppContext& context, const std::function<void (InspectorLayout&)>& change)
        {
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
                sections = std::make_unique<FloatingSections> (
                    ui.context(), [this]() -> Inspector* { return front != nullptr ? &front->inspector : nullptr; },
                    [this] (juce::Point<int> p) -> Inspector*
                    {
                        for (auto* editor : { a, b })
                            if (editor != nullptr && editor->inspector.isOver (p))
                                return &editor->inspector;
                        return nullptr;
                    });
            }

            ~Scene() { sections.reset(); }

            juce::Point<int> over (DocumentEditor& editor, int y = 60) const
            {
                return editor.inspector.getScreenBounds().getTopLeft() + juce::Point<int> (100, y);
            }

            test::UiFixture ui;
            InForeground foreground;
            DocumentEditor* a = nullptr;
            DocumentEditor* b = nullptr;
            DocumentEditor* front = nullptr;
            std::unique_ptr<FloatingSections> sections;
        };
    }

    TEST (FloatingSections, TornSectionsFloatWhereReleasedAndFollowTheFrontDocument)
    {
        Scene s;
        auto& context = s.ui.context();

        // Released at a point: the palette's content starts exactly there.
        const juce::Point<int> released (400, 300);
        s.sections->place ("Selection", released);
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Selection"); });
        auto* palette = s.sections->getPalette ("Selection");
        ASSERT_NE (palette, nullptr);
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == released; }, 10000));
        EXPECT_EQ (palette->holder.getHeld(), s.a->inspector.findSection ("Selection"));
        EXPECT_EQ (palette->holder.getWidth(), 289);
        test::savePicture (palette->holder.createComponentSnapshot (palette->holder.getLocalBounds()), "FloatingSelection.png");
        EXPECT_TRUE (test::closeTo (palette->holder.createComponentSnapshot ({ 0, 0, 289, 30 }).getPixelAt (100, 2),
                                    juce::Colour (0xff25262a)));

        // Never narrower than 220.
        palette->holder.setSize (150, 400);
        EXPECT_EQ (palette->holder.getWidth(), 220);
        EXPECT_EQ (palette->holder.savedWidth, 220);
        palette->holder.setSize (289, 0);

        // Another document in front: its own section, in the same place.
        s.front = s.b;
        s.sections->update();
        EXPECT_EQ (palette->holder.getHeld(), s.b->inspector.findSection ("Selection"));
        EXPECT_EQ (palette->panel->getTopLeft(), released);
        EXPECT_TRUE (s.a->inspector.findSection ("Selection")->floating);

        // No place stored: centred on the primary user area.
        setLayout (context, [] (InspectorLayout& l) { l.tearOff ("Marker"); });
        auto* marker = s.sections->getPalette ("Marker");
        ASSERT_NE (marker, nullptr);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const auto expected = area.getPosition() + juce::Point<int> (area.getWidth() / 2 - marker->holder.getWidth() / 2,
                                                                     area.getHeight() / 2 - marker->holder.getHeight() / 2);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return marker->panel->getTopLeft() == expected; }, 10000))
            << marker->panel->getTopLeft().toString() << " for " << expected.toString();

        // The close button hides the section; shown again, the palette comes back in place.
        palette->panel->getWindow().closeButtonPressed();
        test::UiFixture::settle (300);
        EXPECT_TRUE (context.options.inspectorLayout.hidden.contains ("Selection"));
        EXPECT_TRUE (context.options.inspectorLayout.floating.contains ("Selection"));
        EXPECT_FALSE (palette->panel->isVisible());
        setLayout (context, [] (InspectorLayout& l) { l.setShown ("Selection", true); });
        EXPECT_TRUE (palette->panel->isVisible());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->getTopLeft() == released; }, 10000));

        // In the background every palette hides, and is back within 100 ms of returning.
        s.foreground.foreground = false;
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! palette->panel->isVisible() && ! marker->panel->isVisible(); }, 2000));
        s.foreground.foreground = true;
        const auto back = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return palette->panel->isVisible() && marker->panel->isVisible(); }, 2000));
        EXPECT_LT (juce::Time::getMillisecondCounter() - back, 250u);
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
        s.sections->drag ("Selection", down, desktop, true);
        EXPECT_FALSE (s.b->inspector.getDropGap().has_value());
        const auto kept = juce::StringArray::fromTokens (context.getSettings().getValue ("floatingSection Selection"), " ", {});
        ASSERT_EQ (kept.size(), 4);
        EXPECT_EQ (kept[0].getIntValue(), palette->panel->getTopLeft().x);
        EXPECT_EQ (kept[2].getIntValue(), palette->holder.savedWidth);

        // Let go over an Inspector: it docks at the gap, and the palette hides.
        const auto top = s.over (*s.b, 5);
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
        ASSERT_EQ (palette->holder.getHeld(), s.b->inspector.findSection ("Selection"));

        auto& right = *s.ui.windows[1];
        auto editor = right.getMainComponent().releaseEditor (*s.b);
        s.b = nullptr;
        s.front = nullptr;
        editor.reset();
        EXPECT_EQ (palette->holder.getHeld(), nullptr);
        s.sections->update();
        EXPECT_FALSE (palette->panel->isVisible());
        s.front = s.a;
        s.sections->update();
        EXPECT_EQ (palette->holder.getHeld(), s.a->inspector.findSection ("Selection"));
    }
}
