#include "controls/dialogs/LaunchFitted.h"

#include "controls/FocusFirstTextField.h"

namespace varn
{
    namespace
    {
        /** A window manager hands a new window the keyboard only once it is in front, and a focus
            asked for before that is dropped: so Return and Escape would go to the window behind.
            Asks until the dialog's window has the keyboard, then gives it to the first field (or
            to the window, for its buttons' keys). Deletes itself when done or when the dialog goes. */
        class FocusWhenInFront final : private juce::Timer
        {
        public:
            static void start (juce::TopLevelWindow& window, juce::Component& content)
            {
                // At once where no window manager stands between, then again once it is in front.
                juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&content)]
                {
                    if (safe != nullptr)
                        focusFirstTextField (*safe);
                });
                (new FocusWhenInFront (window, content))->startTimer (30);
            }

        private:
            FocusWhenInFront (juce::TopLevelWindow& w, juce::Component& c) : window (&w), content (&c) {}

            void timerCallback() override
            {
                if (window == nullptr || content == nullptr || ++tries > 100)
                {
                    delete this;
                    return;
                }
                auto* peer = window->getPeer();
                if (peer == nullptr || ! window->isShowing())
                    return;
                if (! peer->isFocused())
                {
                    if (tries == 1 || tries % 20 == 0)
                        window->toFront (true);
                    held = 0;
                    return;
                }
                // The window system's focus event can arrive after the field took the keyboard,
                // and the class library then gives it to the window itself: it goes back into
                // the field until it has stayed somewhere inside for a few ticks.
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                if (focused == nullptr || focused == window.getComponent() || ! window->isParentOf (focused))
                {
                    focusFirstTextField (*content);
                    if (! window->hasKeyboardFocus (true))
                        window->grabKeyboardFocus();
                    focused = juce::Component::getCurrentlyFocusedComponent();
                    if (focused == nullptr || focused == window.getComponent())
                    {
                        delete this;   // nothing inside takes the keyboard: the window keeps it
                        return;
                    }
                    held = 0;
                    return;
                }
                if (++held >= 6)
                    delete this;
            }

            juce::Component::SafePointer<juce::TopLevelWindow> window;
            juce::Component::SafePointer<juce::Component> content;
            int tries = 0, held = 0;
        };

        std::vector<juce::Component::SafePointer<juce::DialogWindow>>& launched()
        {
            static std::vector<juce::Component::SafePointer<juce::DialogWindow>> windows;
            return windows;
        }
    }

    void focusWhenInFront (juce::TopLevelWindow& window, juce::Component& content)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        FocusWhenInFront::start (window, content);
    }

    void closeFittedDialogs()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto windows = std::move (launched());
        launched().clear();
        for (auto& window : windows)
            delete window.getComponent(); // the modal manager lets go of a window deleted under it
    }

    void launchFitted (juce::DialogWindow::LaunchOptions& options)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto* content = options.content.get();
        if (content == nullptr)
            return;
        const auto width = content->getWidth(), height = content->getHeight();
        if (options.componentToCentreAround == nullptr)
            options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();

        auto* window = options.create();
        if (window == nullptr)
            return;
        auto& windows = launched();
        windows.erase (std::remove_if (windows.begin(), windows.end(), [] (const auto& w) { return w == nullptr; }), windows.end());
        windows.emplace_back (window);
        if (width > 0 && height > 0)
            window->setContentComponentSize (width, height);
        window->enterModalState (true, nullptr, true);

        FocusWhenInFront::start (*window, *content);
    }

    void launchDialog (std::unique_ptr<juce::Component> content, const juce::String& title)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = title;
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.content.setOwned (content.release());
        launchFitted (options);
    }
}
