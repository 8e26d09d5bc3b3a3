#include "ui/FloatingBars.h"
#include "ui/TransportPanel.h"

#include "UiFixture.h"

namespace varn
{
    namespace
    {
        struct InForeground
        {
            InForeground()  { FloatingPanel::foregroundTestForTesting = [] { return true; }; }
            ~InForeground() { FloatingPanel::foregroundTestForTesting = nullptr; }
        };

        void setFloating (AppContext& context, bool floating, bool toolbar = true, bool transport = true)
        {
            auto options = context.options;
            options.floatingBars = floating;
            options.showToolbar = toolbar;
            options.showTransport = transport;
            context.setOptions (options);
            test::UiFixture::settle (200);     // the options' broadcast is asynchronous
        }

        void waitForFrame (FloatingPanel& panel)
        {
            if (auto* peer = panel.getWindow().getPeer())
                test::runMessagesUntil ([peer] { return (bool) peer->getFrameSizeIfPresent(); }, 2000);
            test::UiFixture::settle (300);
        }
    }

    TEST (FloatingBars, PalettesSpanTheScreenEdgesAndCoverThemOnlyWhileShown)
    {
        test::UiFixture ui;
        InForeground foreground;
        auto& context = ui.context();
        FloatingBars bars (context, [] { return juce::String ("0:01.500"); });
        auto& toolbar = bars.getToolbarPalette().getPanel();
        auto& transport = bars.getTransportPalette().getPanel();
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

        // Off: the bars stay in the windows and cover nothing.
        EXPECT_FALSE (toolbar.isVisible());
        EXPECT_FALSE (transport.isVisible());
        EXPECT_EQ (bars.getFreeArea (area), area);

        setFloating (context, true);
        ASSERT_TRUE (toolbar.isVisible());
        ASSERT_TRUE (transport.isVisible());
        waitForFrame (toolbar);
        waitForFrame (transport);
        // A first use spans the primary display at its top and at its bottom, frames included.
        test::UiFixture::settle (400);

        const auto top = toolbar.getFrameBounds(), bottom = transport.getFrameBounds();
        EXPECT_EQ (top.getX(), area.getX());
        EXPECT_EQ (top.getY(), area.getY());
        EXPECT_EQ (top.getWidth(), area.getWidth());
        EXPECT_EQ (bars.getToolbarPalette().getContent().getHeight(), 36);
        EXPECT_EQ (bottom.getBottom(), area.getBottom());
        EXPECT_EQ (bottom.getWidth(), area.getWidth());
        EXPECT_EQ (bars.getTransportPalette().getContent().getHeight(), 64);
        EXPECT_EQ (bars.getFreeArea (area), area.withTop (top.getBottom()).withBottom (bottom.getY()));

        auto& panel = dynamic_cast<TransportPanel&> (bars.getTransportPalette().getContent());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return panel.getClock().text == "0:01.500"; }, 2000));
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds()), "floating-transport.png");
        test::savePicture (bars.getToolbarPalette().getContent().createComponentSnapshot ({ 0, 0, 900, 36 }), "floating-toolbar.png");

        // The close button hides the palette and turns its option off, so the windows stay without it.
        transport.getWindow().closeButtonPressed();
        EXPECT_FALSE (transport.isVisible());
        EXPECT_FALSE (context.options.showTransport);
        EXPECT_EQ (bars.getFreeArea (area), area.withTop (top.getBottom()));

        // Its place is kept: shown again, it comes back where it was.
        const auto kept = bottom.getPosition();
        setFloating (context, true, true, true);
        EXPECT_TRUE (transport.isVisible());
        test::UiFixture::settle (400);
        EXPECT_EQ (transport.getFrameBounds().getPosition(), kept);

        setFloating (context, false);
        EXPECT_FALSE (toolbar.isVisible());
        EXPECT_FALSE (transport.isVisible());
        EXPECT_EQ (context.getSettings().getValue ("floatingToolbar").upToFirstOccurrenceOf (" ", false, false).getIntValue(), area.getX());
    }

    TEST (FloatingBars, ASavedPlaceOffEveryScreenFallsBackAndAWidthIsKeptWithinTheScreen)
    {
        test::UiFixture ui;
        InForeground foreground;
        auto& context = ui.context();
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        context.getSettings().setValue ("floatingTransport", "-5000 -5000 700");
        context.getSettings().setValue ("floatingToolbar", juce::String (area.getX() + 100) + " " + juce::String (area.getY() + 200) + " 100000");
        FloatingBars bars (context, {});

        // Too wide: the widest content whose frame still fits the screen.
        EXPECT_EQ (bars.getToolbarPalette().getPanel().getFrameBounds().getWidth(), area.getWidth());
        // Off every screen: the default place at the bottom, spanning the screen.
        EXPECT_EQ (bars.getTransportPalette().getPanel().getFrameBounds().getWidth(), area.getWidth());
    }
}
