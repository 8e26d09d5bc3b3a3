#pragma once

#include "Pictures.h"
#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Finding, reading, drawing and answering the boxes and dialogs the plug-in UI puts up.
namespace varn::test
{
    inline bool runUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return runMessagesUntil (done, timeoutMs);
    }

    /** The box or dialog in front, once one is up. */
    inline juce::AlertWindow* waitForAlert()
    {
        juce::AlertWindow* found = nullptr;
        runUntil ([&]
        {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i));
                    alert != nullptr && alert->isVisible())
                    found = alert;
            return found != nullptr;
        }, 5000);
        return found;
    }

    inline juce::String allText (juce::AlertWindow& alert)
    {
        // The message is drawn, and also held by a hidden label for accessibility.
        juce::String text = alert.getName();
        for (auto* child : alert.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                text << "\n" << label->getText();
        return text;
    }

    inline void press (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
            {
                button->triggerClick();
                runUntil ([] { return false; }, 100);
                return;
            }
        ADD_FAILURE() << "no button " << buttonText;
    }

    inline void picture (juce::AlertWindow& alert, const juce::String& name)
    {
        savePicture (alert.createComponentSnapshot (alert.getLocalBounds()), name);
    }

    /** Dismisses whatever a failed test left up. */
    inline void closeAlerts()
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                alert->exitModalState (0);
        runUntil ([] { return false; }, 50);
    }
}
