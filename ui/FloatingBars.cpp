/*
 * Keeps two floating palettes, a toolbar and a transport panel, in step with the options and moves
 * main windows out from under them. A change of options leads to update(), which shows or hides
 * the palettes; a palette's close button switches its option off. A palette that has just been
 * shown is placed, at first only after some timer ticks, and then calls onPlaced, which runs
 * fitWindows(). That pass works out the uncovered part of the screen from the palettes' present
 * frames, so it must run again whenever they are shown, hidden or placed.
 */
#include "ui/FloatingBars.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "controls/plugins/EditorHolder.h"
#include "ui/MainWindow.h"
#include "ui/ScreenPlacement.h"
#include "ui/TransportPanel.h"
#include "ui/VarnToolbar.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        // The heights are fixed, since a palette passes its height as both the lower and the upper
        // limit. The transport's width is its smallest one; the toolbar's comes from its buttons.
        constexpr int toolbarHeight = 36, transportHeight = 64, transportWidth = 640;
        // A palette within this many pixels of a screen's top (or bottom) covers that edge.
        constexpr int edgeReach = 48;

        // Gives an empty rectangle when there is no primary display; restorePlace() then falls
        // back to the ideal width.
        juce::Rectangle<int> primaryUserArea()
        {
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                return display->userArea;
            return {};
        }
    }

    //==============================================================================
    /** Holds the palette's content; commands from its buttons and keys go to the front
        document. */
    class FloatingBars::Palette::Holder final : public juce::Component,
                                                public juce::ApplicationCommandTarget
    {
    public:
        explicit Holder (AppContext& c) : context (c)
        {
            // A click on the palette must not take the keyboard focus away from the window the
            // user is typing in.
            setWantsKeyboardFocus (false);
            setMouseClickGrabsKeyboardFocus (false);
        }

        void resized() override
        {
            if (auto* child = getChildComponent (0))
                child->setBounds (getLocalBounds());
        }

        juce::ApplicationCommandTarget* getNextCommandTarget() override
        {
            // The target is looked up at each request, so a command follows the host's current
            // target; perform() returns false because the holder handles nothing itself.
            return context.host().getCommandTarget();
        }
        void getAllCommands (juce::Array<juce::CommandID>&) override {}
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
        bool perform (const InvocationInfo&) override    { return false; }

    private:
        AppContext& context;
    };

    FloatingBars::Palette::Palette (AppContext& c, std::unique_ptr<juce::Component> shown, int h, int width,
                                    const juce::String& title, const juce::String& key, bool top)
        : context (c), content (std::move (shown)), idealWidth (width), height (h),
          holder (std::make_unique<Holder> (c)), settingsKey (key), atTop (top)
    {
        // The holder refers to the content and the panel to the holder, so they are built in this
        // order and taken down in the reverse one.
        holder->addAndMakeVisible (*content);
        holder->setSize (width, height);
        keepKeyboardForShortcuts (*holder);

        panel = std::make_unique<FloatingPanel> (*holder, title, true, false);
        panel->setSizeLimits (width, height, 16384, height);
        panel->onClose = [this]
        {
            // Noted here because update() skips hide() for a panel that is no longer visible, and
            // show() needs this position to put the window back.
            hiddenAt = panel->getFrameBounds().getPosition();
            if (onClosed)
                onClosed();
        };
        restorePlace (atTop);
    }

    FloatingBars::Palette::~Palette()
    {
        // The place is read from both the panel and the holder, so it is saved before either goes.
        savePlace();
        panel.reset();
        holder.reset();
        content.reset();
    }

    juce::Component& FloatingBars::Palette::getHolder() noexcept    { return *holder; }

    void FloatingBars::Palette::savePlace()
    {
        const auto frame = panel->getFrameBounds();
        // The position is the frame's but the width is the holder's, without the frame's sides:
        // "120 0 900" means a frame at (120, 0) around 900 pixels of content.
        context.getSettings().setValue (settingsKey, juce::String (frame.getX()) + " " + juce::String (frame.getY())
                                                         + " " + juce::String (holder->getWidth()));
    }

    // Looks for a screen that still shows the saved place and clamps the palette into it; with no
    // such screen, or no three saved values, it falls through to the default place at the end.
    void FloatingBars::Palette::restorePlace (bool atTop)
    {
        panel->setSizeLimits (idealWidth, height, 16384, height);     // with the frame as now known
        auto parts = juce::StringArray::fromTokens (context.getSettings().getValue (settingsKey), " ", {});
        // Kept as a lambda because the frame and the holder change size below; each call measures
        // them afresh.
        const auto frameExtra = [this] { return panel->getFrameBounds().getWidth() - holder->getWidth(); };

        if (parts.size() == 3)
        {
            const juce::Point<int> place { parts[0].getIntValue(), parts[1].getIntValue() };
            for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            {
                const auto area = display.userArea;
                // Tests a point a little inside the top-left corner, so that some of the palette
                // could be grabbed there. On a screen 1920 wide, a saved x of 1900 gives 1940 and
                // the next screen is tried.
                if (! area.contains (place + juce::Point<int> (40, 10)))
                    continue;

                const auto minimum = idealWidth;
                // Measured by the frame's own sides: the frame may already hold the restored width.
                const auto widest = std::max (minimum, area.getWidth() - frameExtra());
                // With an ideal width of 640, a 1920 wide area and 16 pixels of frame sides, a
                // saved 2500 becomes 1904 and a saved 300 becomes 640. The maximum taken above
                // keeps the upper limit from falling below the lower one.
                holder->setSize (juce::jlimit (minimum, widest, parts[2].getIntValue()), height);

                // Read after the resize, since the clamping below needs the new outer size.
                const auto frame = panel->getFrameBounds();
                // jlimit needs its lower limit not to exceed the upper one, so a frame wider than
                // the area goes to the left edge instead. An 800 wide frame saved at x 1500 on a
                // 1920 wide area moves to 1120.
                const auto x = frame.getWidth() > area.getWidth() ? area.getX()
                                                                  : juce::jlimit (area.getX(), area.getRight() - frame.getWidth(), place.x);
                const auto y = frame.getHeight() > area.getHeight() ? area.getY()
                                                                    : juce::jlimit (area.getY(), area.getBottom() - frame.getHeight(), place.y);
                panel->setFrameTopLeft ({ x, y });
                return;
            }
        }

        const auto area = primaryUserArea();
        holder->setSize (std::max (idealWidth, area.getWidth() - frameExtra()), height);
        const auto frame = panel->getFrameBounds();
        // The bottom palette is placed by its outer height: an area ending at 1040 and a frame 90
        // high give y 950.
        panel->setFrameTopLeft ({ area.getX(), atTop ? area.getY() : area.getBottom() - frame.getHeight() });
    }

    void FloatingBars::Palette::show()
    {
        panel->setVisible (true);
        // Once framed, the palette goes straight back to where it was hidden, without reading the
        // settings or waiting for the timer.
        if (placedInFrame)
        {
            // The window manager places a window anew each time it is shown.
            panel->setFrameTopLeft (hiddenAt);
            if (onPlaced)
                onPlaced();
            return;
        }

        // The count is copied into the callback, so each wait started here begins at zero.
        auto ticks = 0;
        frameWatch.callback = [this, ticks]() mutable
        {
            // A window manager may report the frame's sides before its title bar.
            auto* peer = panel->getWindow().getPeer();
            auto framed = false;
            if (peer != nullptr)
                if (const auto frame = peer->getFrameSizeIfPresent())
                    framed = frame->getTop() > 0;
            // Gives up waiting on the twentieth tick, about two seconds after the start, so a
            // window that never reports a title bar is still placed.
            if (! framed && ++ticks < 20)
                return;
            frameWatch.stopTimer();
            // Stays false when the wait ran out, so the next show() waits for a frame again.
            placedInFrame = framed;
            restorePlace (atTop);
            if (onPlaced)
                onPlaced();
        };
        frameWatch.startTimer (100);
    }

    void FloatingBars::Palette::hide()
    {
        // The place and the position are both read while the window is still visible; one serves
        // the next start, the other the next show().
        savePlace();
        hiddenAt = panel->getFrameBounds().getPosition();
        panel->setVisible (false);
    }

    void FloatingBars::Palette::keepOnScreen()
    {
        if (panel->isVisible())
            ScreenPlacement::keepReachable (panel->getWindow());
    }

    // With an old ideal of 500, a palette at 500 follows a new ideal of 420 down to 420. One
    // widened to 700 stays there for a new ideal of 600 but grows to 760 for one of 760.
    void FloatingBars::Palette::setIdealWidth (int newWidth)
    {
        // Both old values are taken before the ideal and the limits change, because the decision
        // below compares against them.
        const auto old = idealWidth;
        const auto current = holder->getWidth();
        idealWidth = newWidth;
        panel->setSizeLimits (newWidth, height, 16384, height);
        // A palette the user widened keeps its width unless the new ideal is wider.
        if (old >= current || current < newWidth)
            holder->setSize (newWidth, height);
    }

    //==============================================================================
    FloatingBars::FloatingBars (AppContext& c, std::function<juce::String()> clockText) : context (c)
    {
        auto toolbar = std::make_unique<VarnToolbar> (context);
        // The pointer is taken and the ideal width read before ownership moves into the palette,
        // which keeps the toolbar alive for the callback below.
        auto* bar = toolbar.get();
        const auto ideal = bar->getIdealWidth();
        toolbarPalette = std::make_unique<Palette> (context, std::move (toolbar), toolbarHeight, ideal,
                                                    tr ("Toolbar"), "floatingToolbar", true);
        bar->onButtonsChanged = [this, bar] { toolbarPalette->setIdealWidth (bar->getIdealWidth()); };

        transportPalette = std::make_unique<Palette> (context, std::make_unique<TransportPanel> (context, std::move (clockText)),
                                                      transportHeight, transportWidth, tr ("Transport"), "floatingTransport", false);

        // Builds a close handler for one option flag, passed as a pointer to member, so both
        // palettes share the same code.
        const auto closedTurnsOff = [this] (bool AppContext::Options::*show)
        {
            return [this, show]
            {
                // A whole copy is changed and handed to setOptions(), so the other options keep
                // their values.
                auto options = context.options;
                options.*show = false;
                context.setOptions (options);
                context.commandManager.commandStatusChanged();
            };
        };
        toolbarPalette->onClosed = closedTurnsOff (&AppContext::Options::showToolbar);
        transportPalette->onClosed = closedTurnsOff (&AppContext::Options::showTransport);
        toolbarPalette->onPlaced = [this] { fitWindows(); };
        transportPalette->onPlaced = [this] { fitWindows(); };

        // Comes last because update() uses both palettes and their callbacks.
        context.optionsChanged.addChangeListener (this);
        update();
    }

    FloatingBars::~FloatingBars()
    {
        // Listening stops first, since update() would otherwise use palettes that are gone.
        // Destroying each palette also saves its place.
        context.optionsChanged.removeChangeListener (this);
        transportPalette.reset();
        toolbarPalette.reset();
    }

    void FloatingBars::update()
    {
        const auto& o = context.options;
        // Acts only on a difference between the wanted and the present state, so an unrelated
        // option change does not place a visible palette again.
        const auto apply = [&o] (Palette& palette, bool shown)
        {
            auto& panel = palette.getPanel();
            if (o.floatingBars && shown)
            {
                if (! panel.isVisible())
                    palette.show();
            }
            else if (panel.isVisible())
            {
                palette.hide();
            }
        };
        apply (*toolbarPalette, o.showToolbar);
        apply (*transportPalette, o.showTransport);
        // A shown palette fits the windows once it stands at its place.
        fitWindows();
    }

    juce::Rectangle<int> FloatingBars::fitIntoFreeArea (juce::ResizableWindow& window, juce::Rectangle<int> bounds) const
    {
        // Window bounds leave out the native frame, so its sides are added for the comparison and
        // taken off again at the end; without a peer they count as zero.
        juce::BorderSize<int> frame;
        if (auto* peer = window.getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;
        const auto outer = frame.addedTo (bounds);
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (outer);
        if (display == nullptr)
            return bounds;

        // Only a window that a visible palette really overlaps is moved; one that merely reaches
        // outside the free area keeps its bounds.
        auto covered = false;
        for (auto* palette : { toolbarPalette.get(), transportPalette.get() })
            if (auto& panel = palette->getPanel(); panel.isVisible() && panel.getFrameBounds().intersects (outer))
                covered = true;

        const auto area = display->userArea;
        const auto free = getFreeArea (area);
        // The last test leaves the window alone when the free strip is too low to hold more than
        // the window's own frame.
        if (! covered || free.contains (outer) || free.getHeight() <= frame.getTopAndBottom())
            return bounds;

        // Moved no further than needed and shrunk only where it does not fit.
        const auto width = std::min (outer.getWidth(), free.getWidth()), height = std::min (outer.getHeight(), free.getHeight());
        // Take a free area from y 70 to 1040. An outer frame 600 high at y 20 moves to 70 and
        // keeps its height; one 1000 high is cut to 970 and also starts at 70.
        const auto x = juce::jlimit (free.getX(), free.getRight() - width, outer.getX());
        const auto y = juce::jlimit (free.getY(), free.getBottom() - height, outer.getY());
        return frame.subtractedFrom (juce::Rectangle<int> (x, y, width, height));
    }

    void FloatingBars::fitWindows()
    {
        // The count stays raised during the whole pass, and the guard lowers it on leaving the
        // method by any path.
        ++MainWindow::arranging;
        const juce::ScopeGuard lowered { [] { --MainWindow::arranging; } };

        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* window = dynamic_cast<MainWindow*> (desktop.getComponent (i));
            // A skipped window keeps its record, so it can still get its old bounds back in a
            // later pass.
            if (window == nullptr || ! window->isVisible() || window->isMinimised() || window->isFullScreen())
                continue;

            auto known = std::find_if (fitted.begin(), fitted.end(), [window] (const Fitted& f) { return f.window == window; });
            // A window the user moved or sized since is left where the user put it.
            if (known != fitted.end() && window->getBounds() != known->after)
            {
                fitted.erase (known);
                known = fitted.end();
            }

            // Fitting starts from the bounds before the first fit, not the present ones, so
            // repeated passes do not shrink a window further. A window cut from 1000 to 970 gets
            // its 1000 back when the toolbar is hidden.
            const auto before = known != fitted.end() ? known->before : window->getBounds();
            const auto after = fitIntoFreeArea (*window, before);
            if (after != window->getBounds())
                window->setBounds (after);

            // The window stands at its own bounds again, so there is nothing left to give back.
            if (after == before)
            {
                if (known != fitted.end())
                    fitted.erase (known);
            }
            else if (known != fitted.end())
                known->after = after;
            else
                fitted.push_back ({ window, before, after });
        }
        // The safe pointers turn null when their windows are deleted, and those records are
        // dropped here.
        fitted.erase (std::remove_if (fitted.begin(), fitted.end(), [] (const Fitted& f) { return f.window == nullptr; }),
                      fitted.end());
    }

    void FloatingBars::keepOnScreen()
    {
        toolbarPalette->keepOnScreen();
        transportPalette->keepOnScreen();
    }

    juce::Rectangle<int> FloatingBars::getFreeArea (juce::Rectangle<int> area) const
    {
        // The toolbar is cut off first and the transport from what remains. A palette away from
        // its edge takes nothing, as the free area is a single rectangle.
        auto free = area;
        if (auto& panel = toolbarPalette->getPanel(); panel.isVisible())
        {
            const auto frame = panel.getFrameBounds();
            // For an area from y 0 to 1040 and a toolbar frame from 0 to 70, this leaves y 70 with
            // height 970; a frame starting at 48 or lower down is ignored.
            if (! frame.isEmpty() && ! free.isEmpty() && frame.intersects (free) && frame.getY() < area.getY() + edgeReach)
                free = free.withTop (frame.getBottom()).withHeight (std::max (0, area.getBottom() - frame.getBottom()));
        }
        if (auto& panel = transportPalette->getPanel(); panel.isVisible())
        {
            const auto frame = panel.getFrameBounds();
            if (! frame.isEmpty() && ! free.isEmpty() && frame.intersects (free) && frame.getBottom() > area.getBottom() - edgeReach)
            {
                // Keeps the height from going negative if the transport starts above the free
                // area: with free from 70 and a frame from 60, the top becomes 60 and the height
                // 0. Normally, a frame from 950 leaves 70 to 950.
                const auto top = std::min (free.getY(), frame.getY());
                free = free.withY (top).withHeight (frame.getY() - top);
            }
        }
        return free;
    }
}
