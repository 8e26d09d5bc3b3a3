/*
 * Holds a component it does not own in an always-on-top window, and hides that window while the
 * program is in the background. A timer in the window polls the foreground state, and one flag
 * tells a panel hidden by the timer from one that was closed, so only the former comes back. The
 * panel's own methods forward to that window and give positions by the content's top left corner,
 * not the frame's.
 */
#include "platform/FloatingPanel.h"

namespace varn
{
    std::function<bool()> FloatingPanel::foregroundTestForTesting;

    void moveWindowTo (juce::Component& window, juce::Point<int> clientTopLeft)
    {
        window.setTopLeftPosition (clientTopLeft);
        // The position is checked again after 150 ms and set once more if the window ended up
        // elsewhere. The safe pointer turns null if the window is deleted before then.
        juce::Timer::callAfterDelay (150, [safe = juce::Component::SafePointer<juce::Component> (&window), clientTopLeft]
                                     {
                                         if (safe != nullptr && safe->getScreenPosition() != clientTopLeft)
                                             safe->setTopLeftPosition (clientTopLeft);
                                     });
    }

    bool FloatingPanel::isProgramInForeground()
    {
        if (foregroundTestForTesting)
            return foregroundTestForTesting();
        return juce::Process::isForegroundProcess();
    }

    class FloatingPanel::Window final : public juce::DocumentWindow,
                                        private juce::Timer
    {
    public:
        Window (const juce::String& title, bool takesKeys)
            : juce::DocumentWindow (title, juce::Colours::darkgrey, juce::DocumentWindow::closeButton, false),
              takesKeyWindow (takesKeys)
        {
            setUsingNativeTitleBar (true);
            setAlwaysOnTop (true);
            startTimer (250);
        }

        ~Window() override { stopTimer(); }

        void closeButtonPressed() override
        {
            // Clearing the flag keeps the timer from reopening a panel the user has closed.
            hiddenInBackground = false;
            setVisible (false);
        }

        int getDesktopWindowStyleFlags() const override
        {
            auto flags = juce::DocumentWindow::getDesktopWindowStyleFlags();
            if (! takesKeyWindow)
                flags |= juce::ComponentPeer::windowIgnoresKeyPresses;
            return flags;
        }

        void show (bool shouldShow)
        {
            hiddenInBackground = false;
            inactiveChecks = 0;
            setVisible (shouldShow);
        }

    private:
        void timerCallback() override
        {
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

        const bool takesKeyWindow;
        bool hiddenInBackground = false;
        int inactiveChecks = 0;
    };

    FloatingPanel::FloatingPanel (juce::Component& content, const juce::String& title, bool resizable, bool takesKeyWindow)
        : window (std::make_unique<Window> (title, takesKeyWindow))
    {
        window->setContentNonOwned (&content, true);
        window->setResizable (resizable, false);
        // Done here and not in the base constructor, which is passed false: the style flags come
        // from a virtual method that reads takesKeyWindow, so the Window must be complete first.
        window->addToDesktop();
    }

    FloatingPanel::~FloatingPanel()
    {
        window->setVisible (false);
        window->clearContentComponent();
    }

    bool FloatingPanel::isVisible() const               { return window->isVisible(); }
    void FloatingPanel::setVisible (bool shouldBeVisible) { window->show (shouldBeVisible); }

    void FloatingPanel::toFront()
    {
        // Showing comes first, since the timer or the close button may have hidden the window.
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
        // With the content at (110, 130) and the window at (100, 100) the offset is (10, 30), so a
        // target of (300, 200) moves the window to (290, 170).
        if (auto* content = window->getContentComponent())
            offset = content->getScreenPosition() - window->getScreenPosition();
        moveWindowTo (*window, contentTopLeft - offset);
    }

    juce::DocumentWindow& FloatingPanel::getWindow() const { return *window; }
}
