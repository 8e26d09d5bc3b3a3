#pragma once

#include "TestSupport.h"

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

    /** Any top-level window with that title (a dialog, a progress window), or null. */
    inline juce::TopLevelWindow* findTopLevelWindow (const juce::String& title)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->getName() == title)
                return window;
        return nullptr;
    }

    /** The first descendant of that type, depth first, or null. */
    template <typename Type>
    Type* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child))
                return found;
            if (auto* found = findChild<Type> (*child))
                return found;
        }
        return nullptr;
    }

    /** The open box of the class library's own file chooser, shown on the desktop where no
        system chooser is installed. */
    inline juce::FileChooserDialogBox* findChooser()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                return box;
        return nullptr;
    }

    inline juce::FileChooserDialogBox* waitForChooser()
    {
        runMessagesUntil ([] { return findChooser() != nullptr; }, 5000);
        return findChooser();
    }

    /** An alert's message, as the accessible label that follows its title holds it. */
    inline juce::String alertMessage (juce::AlertWindow& alert)
    {
        for (auto* child : alert.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->getText().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
        return {};
    }
}
