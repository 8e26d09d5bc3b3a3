#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn::test
{
    /** A button among the component's descendants by its text. */
    inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* inner = findButton (*child, text))
                return inner;
        }
        return nullptr;
    }

    /** The dialog window with that title, or null. */
    inline juce::DialogWindow* findDialogWindow (const juce::String& title)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (window->getName() == title)
                    return window;
        return nullptr;
    }
}
