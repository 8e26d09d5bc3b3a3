#include "ui/dialogs/LaunchFitted.h"

#include "ui/widgets/FocusFirstTextField.h"

namespace varn
{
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
        if (width > 0 && height > 0)
            window->setContentComponentSize (width, height);
        window->enterModalState (true, nullptr, true);

        juce::Component::SafePointer<juce::Component> safe (content);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                focusFirstTextField (*safe);
        });
    }
}
