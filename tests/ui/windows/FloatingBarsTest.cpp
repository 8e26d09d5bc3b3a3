#include "ui/FloatingBars.h"
#include "ui/TransportPanel.h"

#include "UiFixture.h"
#include "Pictures.h"

#include <cstdlib>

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

        /** The bars left the window alone: its size is kept, and its place up to the frame a loaded
            window manager may still be adding around it (that shift is the manager's, not ours). */
        void expectLeftAlone (juce::Component& window, juce::Rectangle<int> before)
        {
            EXPECT_EQ (window.getBounds().getWidth(), before.getWidth());
            EXPECT_EQ (window.getBounds().getHeight(), before.getHeight());
            juce::BorderSize<int> frame;
            if (auto* peer = window.getPeer())
                if (const auto size = peer->getFrameSizeIfPresent())
                    frame = *size;
            EXPECT_LE (std::abs (window.getX() - before.getX()), frame.getLeft()) << window.getBounds().toString();
            EXPECT_LE (std::abs (window.getY() - before.getY()), frame.getTop()) << window.getBounds().toString();
        }

        juce::Rectangle<int> frameOf (juce::Component& window)
        {
            if (auto* peer = window.getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                    return frame->addedTo (window.getBounds());
            return window.getBounds();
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
        auto& toolbar = bars.getToolbarPalette().getPanel();
        auto& transport = bars.getTransportPalette().getPanel();

        // Shown, so that the window manager's frame is known and counted.
        setFloating (context, true);
        waitForFrame (toolbar);
        waitForFrame (transport);
        const auto placed = [&]
        {
            return toolbar.getFrameBounds() == juce::Rectangle<int> (area.getX(), area.getY() + 200, area.getWidth(), toolbar.getFrameBounds().getHeight())
                   && transport.getFrameBounds().getBottom() == area.getBottom() && transport.getFrameBounds().getWidth() == area.getWidth();
        };
        test::runMessagesUntil (placed, 5000);
        // Too wide: the widest content whose frame still fits the screen, pushed back onto it.
        EXPECT_EQ (toolbar.getFrameBounds().getWidth(), area.getWidth()) << toolbar.getFrameBounds().toString();
        EXPECT_EQ (toolbar.getFrameBounds().getX(), area.getX());
        // Off every screen: the default place at the bottom, spanning the screen.
        EXPECT_EQ (transport.getFrameBounds().getWidth(), area.getWidth()) << transport.getFrameBounds().toString();
        EXPECT_EQ (transport.getFrameBounds().getBottom(), area.getBottom());
    }

    TEST (FloatingBars, AWindowUnderThePalettesMakesRoomAndGetsItsAreaBackWhenTheyGo)
    {
        test::UiFixture ui;
        InForeground foreground;
        auto& context = ui.context();
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

        // One window fills the screen, frame included; a small one in the middle is covered by nothing.
        auto& full = ui.makeWindow();
        test::UiFixture::place (full, area.reduced (100));
        // A loaded window manager may frame the window later than it places it.
        if (auto* peer = full.getPeer())
            test::runMessagesUntil ([peer] { return (bool) peer->getFrameSizeIfPresent(); }, 10000);
        if (auto* peer = full.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                test::UiFixture::place (full, frame->subtractedFrom (area));
        const auto filled = full.getBounds();
        ASSERT_EQ (frameOf (full), area);
        auto& small = ui.makeWindow();
        test::UiFixture::place (small, area.withSizeKeepingCentre (700, 420));
        const auto smallBounds = small.getBounds();

        FloatingBars bars (context, {});
        setFloating (context, true);
        auto& toolbar = bars.getToolbarPalette().getPanel();
        auto& transport = bars.getTransportPalette().getPanel();
        waitForFrame (toolbar);
        waitForFrame (transport);
        // The window manager moves the window in its own time: wait until the room is made.
        test::runMessagesUntil ([&]
        {
            return ! frameOf (full).intersects (toolbar.getFrameBounds()) && ! frameOf (full).intersects (transport.getFrameBounds())
                   && frameOf (full) == bars.getFreeArea (area);
        }, 10000);
        test::UiFixture::settle (300);

        EXPECT_FALSE (frameOf (full).intersects (toolbar.getFrameBounds())) << frameOf (full).toString();
        EXPECT_FALSE (frameOf (full).intersects (transport.getFrameBounds()));
        EXPECT_EQ (frameOf (full), bars.getFreeArea (area));
        expectLeftAlone (small, smallBounds);

        full.toFront (false);
        test::UiFixture::settle (300);
        const auto pictures = test::picturesFolder();
        pictures.createDirectory();
        const auto picture = pictures.getChildFile ("floating-bars-screen.png");
        picture.deleteFile();
        EXPECT_EQ (std::system (("import -window root '" + picture.getFullPathName() + "'").toRawUTF8()), 0);

        // Only the transport goes: the window grows down to the screen's bottom.
        setFloating (context, true, true, false);
        test::runMessagesUntil ([&] { return frameOf (full) == area.withTop (toolbar.getFrameBounds().getBottom()); }, 10000);
        EXPECT_EQ (frameOf (full), area.withTop (toolbar.getFrameBounds().getBottom()));

        setFloating (context, false);
        test::runMessagesUntil ([&] { return full.getBounds() == filled; }, 10000);
        EXPECT_EQ (full.getBounds(), filled);
        expectLeftAlone (small, smallBounds);
    }
}

namespace varn
{
    TEST (FloatingBars, AnAddedButtonWidensAPaletteAtItsIdealWidthOnly)
    {
        test::UiFixture ui;
        auto& context = ui.context();
        FloatingBars bars (context, {});
        auto& palette = bars.getToolbarPalette();
        auto& holder = palette.getHolder();

        holder.setSize (500, holder.getHeight());
        palette.setIdealWidth (500);            // at its ideal width
        palette.setIdealWidth (540);
        EXPECT_EQ (holder.getWidth(), 540);

        holder.setSize (900, holder.getHeight());   // widened by the user
        palette.setIdealWidth (580);
        EXPECT_EQ (holder.getWidth(), 900);
        palette.setIdealWidth (1000);           // a wider ideal still wins
        EXPECT_EQ (holder.getWidth(), 1000);
    }
}
