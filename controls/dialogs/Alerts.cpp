/*
 * Shows JUCE alert windows without blocking and turns JUCE's button results into plain indexes
 * counted from 0. showError() logs its text and goes through showAlert(), which holds the floating
 * windows lowered for as long as the box is open.
 */
#include "controls/dialogs/Alerts.h"

#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "controls/dialogs/FloatingWindowsLowered.h"

namespace varn
{
    namespace
    {
        // JUCE numbers the buttons of its boxes 1, 2, ... with the last (the cancelling one) 0.
        int toButtonIndex (int result, int numButtons)
        {
            // With three buttons, results 1, 2 and 0 become 0, 1 and 2. A lone button gives 0
            // whatever the result.
            if (numButtons <= 1)
                return 0;
            return result == 0 ? numButtons - 1 : result - 1;
        }
    }

    void showAlert (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const int numButtons = std::max (1, options.getNumButtons());
        // Shared because a std::function must be copyable; the callback's copy keeps the windows
        // lowered after this function returns.
        auto lowered = std::make_shared<FloatingWindowsLowered> (options.getAssociatedComponent());
        juce::AlertWindow::showAsync (options, [callback = std::move (callback), numButtons, lowered] (int result)
        {
            // Restored before the callback, which may open another box.
            lowered->restore();
            if (callback)
                callback (toButtonIndex (result, numButtons));
        });
    }

    void showError (const juce::String& title, const juce::String& message)
    {
        Diagnostics::errorShown (title, message);
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (tr ("OK")),
                   nullptr);
    }

    juce::AlertWindow* getFrontAlert()
    {
        auto& desktop = juce::Desktop::getInstance();
        // The desktop lists its components from back to front, so the search runs from the end.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return alert;
        return nullptr;
    }
}
