/*
 * Lowers the floating windows on construction and remembers each one, so that restore() can raise
 * the same ones again.
 */
#include "controls/dialogs/FloatingWindowsLowered.h"

#include "platform/gui/FloatingPanel.h"

namespace varn
{
    FloatingWindowsLowered::FloatingWindowsLowered (juce::Component* owner)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto& desktop = juce::Desktop::getInstance();
        // Gathered first and lowered in a second loop, so the walk by index isn't disturbed.
        // Windows already lowered are skipped, so a nested instance doesn't raise them too early.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->isAlwaysOnTop() && window->isVisible()
                                                                 && ! isLoweredFromTop (*window))
                lowered.emplace_back (window);
        for (auto& window : lowered)
            setLoweredFromTop (*window, true);

        restorePanels = FloatingPanel::lowerAll();

        if (owner != nullptr && (! lowered.empty() || restorePanels != nullptr))
            if (auto* top = owner->getTopLevelComponent())
                top->toFront (false);
    }

    FloatingWindowsLowered::~FloatingWindowsLowered()
    {
        restore();
    }

    void FloatingWindowsLowered::restore()
    {
        for (auto& window : lowered)
            if (window != nullptr)
                setLoweredFromTop (*window, false);
        lowered.clear();
        // Emptied before the call, so the destructor does nothing after an explicit restore().
        if (auto again = std::exchange (restorePanels, nullptr))
            again();
    }
}
