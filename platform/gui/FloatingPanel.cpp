// Brings in Xlib and JUCE's X window system where there is one (JUCE_LINUX is not known yet).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/gui/FloatingPanel.h"

#include "document/Diagnostics.h"

#include <algorithm>
#include <vector>

namespace varn
{
    namespace
    {
        const juce::Identifier loweredId ("varnLoweredFromTop");

        /** Sets or clears the window manager's state "above" on a window. A window that is not
            mapped gets it as its property, read when it is mapped; a mapped one is asked for it
            (the window manager owns the state then). Where there is no X display, nothing. */
        void setStateAbove ([[maybe_unused]] juce::Component& window, [[maybe_unused]] bool above,
                            [[maybe_unused]] bool mapped)
        {
           #if JUCE_LINUX || JUCE_BSD
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
            auto* peer = window.getPeer();
            if (display == nullptr || peer == nullptr)
                return;
            auto* x = juce::X11Symbols::getInstance();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
            const auto state = x->xInternAtom (display, "_NET_WM_STATE", False);
            const auto aboveAtom = x->xInternAtom (display, "_NET_WM_STATE_ABOVE", False);
            if (! mapped)
            {
                x->xChangeProperty (display, handle, state, XA_ATOM, 32, PropModeReplace,
                                    (const unsigned char*) &aboveAtom, above ? 1 : 0);
            }
            else
            {
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.display = display;
                event.xclient.window = handle;
                event.xclient.message_type = state;
                event.xclient.format = 32;
                event.xclient.data.l[0] = above ? 1 : 0;        // add or remove
                event.xclient.data.l[1] = (long) aboveAtom;
                event.xclient.data.l[3] = 1;                    // from an application
                x->xSendEvent (display, x->xDefaultRootWindow (display), False,
                               SubstructureRedirectMask | SubstructureNotifyMask, &event);
            }
            x->xFlush (display);
           #endif
        }

        /** The window manager drops the state "above" from a window it hides. Set on the hidden
            window before it is mapped again, and asked for once it is mapped (in case the window
            manager had not yet withdrawn it), the state keeps the palette over the documents. */
        void keepAbove (juce::Component& window, bool mapped)
        {
            setStateAbove (window, true, mapped);
        }
    }

    bool isLoweredFromTop (const juce::Component& window)
    {
        return (bool) window.getProperties()[loweredId];
    }

    void setLoweredFromTop (juce::Component& window, bool lowered)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (! window.isAlwaysOnTop() || isLoweredFromTop (window) == lowered)
            return;
        window.getProperties().set (loweredId, lowered);
       #if JUCE_LINUX || JUCE_BSD
        // The class library changes the level by re-creating the window, and the window manager
        // then places the new one by its frame: each change would move it. The state is changed
        // on the window as it stands instead.
        if (window.getPeer() != nullptr && juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        {
            setStateAbove (window, ! lowered, window.isVisible());
            return;
        }
       #endif
        window.getProperties().remove (loweredId);
        window.setAlwaysOnTop (! lowered);
    }

    std::function<bool()> FloatingPanel::foregroundTestForTesting;
    std::function<juce::Component*()> FloatingPanel::getMainWindow;

    void moveWindowTo (juce::Component& window, juce::Point<int> clientTopLeft)
    {
        // Only the latest move is made again: an earlier one must not undo it.
        static const juce::Identifier moveId ("varnMoveTarget");
        const auto move = (int) window.getProperties().getWithDefault (moveId, 0) + 1;
        window.getProperties().set (moveId, move);
        window.setTopLeftPosition (clientTopLeft);
        // A window manager places a window it maps as it likes, and a loaded one does it late:
        // the move is made again a few times over about two seconds, while it has not held.
        struct Retry
        {
            static void after (int delayMs, juce::Component::SafePointer<juce::Component> safe, juce::Point<int> target, int move)
            {
                juce::Timer::callAfterDelay (delayMs, [safe, target, move, delayMs]
                {
                    if (safe == nullptr || (int) safe->getProperties()[moveId] != move)
                        return;
                    if (safe->getScreenPosition() != target)
                        safe->setTopLeftPosition (target);
                    if (delayMs < 1000)
                        after (delayMs * 2, safe, target, move);
                });
            }
        };
        Retry::after (150, juce::Component::SafePointer<juce::Component> (&window), clientTopLeft, move);
    }

    bool FloatingPanel::isProgramInForeground()
    {
        if (foregroundTestForTesting)
            return foregroundTestForTesting();
        return juce::Process::isForegroundProcess();
    }

    class FloatingPanel::Window final : public juce::DocumentWindow,
                                        private juce::FocusChangeListener,
                                        private juce::Timer
    {
    public:
        Window (const juce::String& title, bool resizable, bool keeps)
            : juce::DocumentWindow (title, juce::Colours::darkgrey, juce::DocumentWindow::closeButton, false),
              fixedSize (! resizable), keepsKeyboard (keeps)
        {
            setUsingNativeTitleBar (true);
            setAlwaysOnTop (true);
            addMouseListener (&clicks, true);
            juce::Desktop::getInstance().addFocusChangeListener (this);
            watch();
        }

        ~Window() override
        {
            juce::Desktop::getInstance().removeFocusChangeListener (this);
            removeMouseListener (&clicks);
            stopTimer();
        }

        // The program comes to the front or leaves it with a change of the keyboard focus; the
        // window manager frames a window some time after it moves or shows.
        void globalFocusChanged (juce::Component*) override     { watch(); }
        void visibilityChanged() override                       { juce::DocumentWindow::visibilityChanged(); watch(); }
        void moved() override                                   { juce::DocumentWindow::moved(); watch(); }

        void closeButtonPressed() override
        {
            hiddenInBackground = false;
            setVisible (false);
            if (onClose)
                onClose();
        }

        void setVisible (bool shouldBeVisible) override
        {
            const auto showing = shouldBeVisible && ! isVisible() && isAlwaysOnTop() && ! isLoweredFromTop (*this);
            if (showing)
                keepAbove (*this, false);
            juce::DocumentWindow::setVisible (shouldBeVisible);
            if (showing)
                keepAbove (*this, true);
        }

        void show (bool shouldShow)
        {
            hiddenInBackground = false;
            inactiveChecks = 0;
            setVisible (shouldShow);
        }

        std::function<void()> onClose;

        void setContentLimits (juce::Rectangle<int> minimumAndMaximum)
        {
            contentLimits = minimumAndMaximum;
            applyLimits();
        }

        // A panel the user may not resize takes its content's size back whenever the window
        // manager gives it another; the content follows the window otherwise. The window
        // manager answers each size the program gives a window, late: an answer that brings
        // back an earlier size the program set is such an echo, not the user's resizing, and
        // the window takes the content's size again.
        void resized() override
        {
            watch();
            if (! inResize)
                if (auto* content = getContentComponent())
                {
                    const auto border = getContentComponentBorder();
                    const auto w = content->getWidth() + border.getLeftAndRight();
                    const auto h = content->getHeight() + border.getTopAndBottom();
                    if ((w != getWidth() || h != getHeight())
                        && (fixedSize || isEcho ({ getWidth() - border.getLeftAndRight(), getHeight() - border.getTopAndBottom() })))
                    {
                        const juce::ScopedValueSetter<bool> guard (inResize, true);
                        setSize (w, h);
                        return;
                    }
                }
            juce::DocumentWindow::resized();
        }

        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr && child == getContentComponent())
                noteProgramSize ({ child->getWidth(), child->getHeight() });
            juce::DocumentWindow::childBoundsChanged (child);
        }

        /** A content size the program set, which the window manager will echo. */
        void noteProgramSize (juce::Point<int> size)
        {
            const auto now = juce::Time::getMillisecondCounter();
            std::erase_if (programSizes, [now] (const auto& entry) { return now - entry.second > echoMs; });
            programSizes.emplace_back (size, now);
        }

        // The panel keeps the keyboard only when the click that made it active landed in one
        // of its text fields. That click reaches the program before or after the window
        // manager's activation, depending on the load: whichever comes second decides.
        void activeWindowStatusChanged() override
        {
            juce::DocumentWindow::activeWindowStatusChanged();
            if (! isActiveWindow())
            {
                awaitingClick = decided = false;
                clicks.forget();
                return;
            }
            if (keepsKeyboard || decided)
                return;
            if (clicks.isRecent())
            {
                decide();
                return;
            }
            // No click yet: one may follow at once. Without one (activated by the window
            // manager or the program), the focus a moment later decides.
            awaitingClick = true;
            juce::Timer::callAfterDelay (40, [safe = juce::Component::SafePointer<Window> (this)]
            {
                if (safe != nullptr && safe->awaitingClick)
                {
                    safe->awaitingClick = false;
                    safe->decided = true;
                    safe->giveKeyboardBackUnlessFocusInField();
                }
            });
        }

        // The window system's focus can arrive after the click put the keyboard into a field,
        // and the class library then gives it to the window: back into the field it goes.
        void focusGained (FocusChangeType cause) override
        {
            juce::DocumentWindow::focusGained (cause);
            if (clicks.isRecent() && clicks.landed != nullptr && isActiveWindow())
                clicks.landed->grabKeyboardFocus();
        }

    private:
        static juce::Component* findMainWindow()
        {
            if (getMainWindow)
                return getMainWindow();
            juce::Component* found = nullptr;
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != nullptr && dynamic_cast<Window*> (w) == nullptr
                                                                          && w->isShowing() && w->isOnDesktop())
                    found = w;
            return found;
        }

        /** The text field at or around a component, or null. */
        static juce::TextEditor* fieldOf (juce::Component* c)
        {
            if (auto* field = dynamic_cast<juce::TextEditor*> (c))
                return field;
            return c != nullptr ? c->findParentComponentOfClass<juce::TextEditor>() : nullptr;
        }

        /** Watches the mouse-downs in the panel until its activation has been decided. */
        struct Clicks final : juce::MouseListener
        {
            explicit Clicks (Window& w) : window (w) {}

            void mouseDown (const juce::MouseEvent& e) override
            {
                if (window.decided || window.keepsKeyboard)
                    return;   // an ordinary click in an active panel
                landed = fieldOf (e.originalComponent);
                inPanel = true;
                at = juce::Time::getMillisecondCounter();
                if (window.awaitingClick)
                    window.decide();
            }

            // A click older than this did not activate the panel.
            bool isRecent() const { return inPanel && juce::Time::getMillisecondCounter() - at < 2000; }
            void forget() { inPanel = false; landed = nullptr; }

            Window& window;
            juce::Component::SafePointer<juce::TextEditor> landed;
            bool inPanel = false;
            juce::uint32 at = 0;
        };

        /** After the activating click: into a field, that field has the keyboard (a click that
            came before the window was focused could not give it); elsewhere, it goes back. */
        void decide()
        {
            awaitingClick = false;
            decided = true;
            if (clicks.landed == nullptr)
            {
                giveKeyboardBack();
                return;
            }
            if (! clicks.landed->hasKeyboardFocus (false))
                clicks.landed->grabKeyboardFocus();
        }

        void giveKeyboardBackUnlessFocusInField()
        {
            auto* content = getContentComponent();
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (content != nullptr && focused != nullptr && (focused == content || content->isParentOf (focused))
                && dynamic_cast<juce::TextEditor*> (focused) != nullptr)
                return;
            giveKeyboardBack();
        }

        void giveKeyboardBack()
        {
            if (getContentComponent() == nullptr || ! isActiveWindow())
                return;
            auto* main = findMainWindow();
            if (main == nullptr || main == this || ! main->isShowing() || ! main->isOnDesktop())
                return;
            // The main window's title names its document, which the log never does.
            Diagnostics::log ("The " + getName() + " palette was made the key window: the keyboard given back to the main window");
            main->toFront (true);
        }

        bool isEcho (juce::Point<int> contentSize) const
        {
            const auto now = juce::Time::getMillisecondCounter();
            return std::any_of (programSizes.begin(), programSizes.end(), [&] (const auto& entry)
            {
                return entry.first == contentSize && now - entry.second <= echoMs;
            });
        }

        juce::BorderSize<int> currentFrame() const
        {
            if (auto* peer = getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                    return *frame;
            return {};
        }

        // The window's limits count its frame, which the window manager tells only after it
        // has framed the window: they are set again whenever the frame becomes known.
        void applyLimits()
        {
            if (contentLimits.isEmpty())
                return;
            limitsFrame = currentFrame();
            const auto across = limitsFrame.getLeftAndRight(), down = limitsFrame.getTopAndBottom();
            setResizeLimits (contentLimits.getX() + across, contentLimits.getY() + down,
                             contentLimits.getWidth() + across, contentLimits.getHeight() + down);
        }

        // Looks at the frame and the foreground a few times over the next two seconds.
        void watch()
        {
            checksLeft = 8;
            if (! isTimerRunning())
                startTimer (250);
        }

        void timerCallback() override
        {
            check();
            // Out of front the looks go on until the panel has hidden.
            if (--checksLeft <= 0 && (isProgramInForeground() || hiddenInBackground || ! isVisible()))
                stopTimer();
        }

        void check()
        {
            if (! contentLimits.isEmpty() && currentFrame() != limitsFrame)
                applyLimits();

            if (isProgramInForeground())
            {
                inactiveChecks = 0;
                if (hiddenInBackground)
                {
                    hiddenInBackground = false;
                    setVisible (true);
                }
                return;
            }

            // One inactive check may be focus passing between two of our windows.
            if (++inactiveChecks >= 2 && isVisible())
            {
                hiddenInBackground = true;
                setVisible (false);
            }
        }

        const bool fixedSize, keepsKeyboard;
        bool inResize = false;
        // Content sizes the program set lately, with when (a loaded window manager answers late).
        static constexpr juce::uint32 echoMs = 1500;
        std::vector<std::pair<juce::Point<int>, juce::uint32>> programSizes;
        juce::Rectangle<int> contentLimits;     // x, y: minimum width and height; w, h: maximum
        juce::BorderSize<int> limitsFrame;
        bool hiddenInBackground = false;
        int inactiveChecks = 0, checksLeft = 0;
        bool awaitingClick = false, decided = false;
        Clicks clicks { *this };
    };

    FloatingPanel::FloatingPanel (juce::Component& content, const juce::String& title, bool resizable, bool keepsKeyboard)
        : window (std::make_unique<Window> (title, resizable, keepsKeyboard))
    {
        // The window follows the content's size from its top-left, so its top edge stays.
        window->setContentNonOwned (&content, true);
        window->noteProgramSize ({ content.getWidth(), content.getHeight() });
        window->setResizable (resizable, false);
        window->addToDesktop();
        window->onClose = [this]
        {
            if (onClose)
                onClose();
        };
    }

    FloatingPanel::~FloatingPanel()
    {
        window->setVisible (false);
        window->clearContentComponent();
    }

    std::function<void()> FloatingPanel::lowerAll()
    {
        std::vector<juce::Component::SafePointer<juce::Component>> lowered;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* panel = dynamic_cast<Window*> (desktop.getComponent (i)); panel != nullptr && panel->isVisible()
                                                                                 && panel->isAlwaysOnTop()
                                                                                 && ! isLoweredFromTop (*panel))
                lowered.emplace_back (panel);
        if (lowered.empty())
            return {};
        for (auto& panel : lowered)
            setLoweredFromTop (*panel, true);
        return [lowered]
        {
            for (auto& panel : lowered)
                if (panel != nullptr)
                    setLoweredFromTop (*panel, false);
        };
    }

    bool FloatingPanel::isPanelWindow (const juce::Component* window)
    {
        return dynamic_cast<const Window*> (window) != nullptr;
    }

    bool FloatingPanel::isVisible() const               { return window->isVisible(); }
    void FloatingPanel::setVisible (bool shouldBeVisible) { window->show (shouldBeVisible); }

    void FloatingPanel::toFront()
    {
        window->show (true);
        window->toFront (true);
    }

    void FloatingPanel::centre()
    {
        window->centreWithSize (window->getWidth(), window->getHeight());
    }

    juce::Point<int> FloatingPanel::getTopLeft() const
    {
        if (auto* content = window->getContentComponent())
            return content->getScreenPosition();
        return window->getScreenPosition();
    }

    void FloatingPanel::setTopLeft (juce::Point<int> contentTopLeft)
    {
        auto offset = juce::Point<int>();
        if (auto* content = window->getContentComponent())
            offset = content->getScreenPosition() - window->getScreenPosition();
        moveWindowTo (*window, contentTopLeft - offset);
    }

    juce::Rectangle<int> FloatingPanel::getFrameBounds() const
    {
        auto bounds = window->getScreenBounds();
        if (auto* peer = window->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                return frame->addedTo (bounds);
        return bounds;
    }

    void FloatingPanel::setFrameTopLeft (juce::Point<int> frameTopLeft)
    {
        const auto frame = getFrameBounds();
        moveWindowTo (*window, frameTopLeft + (window->getScreenPosition() - frame.getPosition()));
    }

    void FloatingPanel::setSizeLimits (int minWidth, int minHeight, int maxWidth, int maxHeight)
    {
        window->setContentLimits ({ minWidth, minHeight, maxWidth, maxHeight });
    }

    juce::DocumentWindow& FloatingPanel::getWindow() const { return *window; }
}
