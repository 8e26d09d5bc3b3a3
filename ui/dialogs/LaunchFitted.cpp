/*
 * Opens dialog windows sized to their content and remembers them, so that closeFittedDialogs() can
 * delete those still open. The list holds safe pointers because a window deletes itself when
 * dismissed.
 */
#include "ui/dialogs/LaunchFitted.h"

#include "ui/widgets/FocusFirstTextField.h"

namespace varn
{
    namespace
    {
        std::vector<juce::Component::SafePointer<juce::DialogWindow>>& launched()
        {
            static std::vector<juce::Component::SafePointer<juce::DialogWindow>> windows;
            return windows;
        }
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
        // Read before create() moves the content into a window, which may resize it.
        const auto width = content->getWidth(), height = content->getHeight();
        if (options.componentToCentreAround == nullptr)
            options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();

        auto* window = options.create();
        if (window == nullptr)
            return;
        auto& windows = launched();
        // Drops the entries of windows closed since the last launch.
        windows.erase (std::remove_if (windows.begin(), windows.end(), [] (const auto& w) { return w == nullptr; }), windows.end());
        windows.emplace_back (window);
        if (width > 0 && height > 0)
            window->setContentComponentSize (width, height);
        window->enterModalState (true, nullptr, true);

        // The dialog may be gone by the time the message is delivered.
        juce::Component::SafePointer<juce::Component> safe (content);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                focusFirstTextField (*safe);
        });
    }
}
