#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    /** Drops the program's floating windows behind a message box while it is up: every
        visible always-on-top desktop window loses that flag and the floating panels leave
        their level. `restore` (or destruction) puts back exactly what was lowered, once.
        When anything was lowered, the owner's window comes to the front without the focus.
        Message thread only. */
    class FloatingWindowsLowered
    {
    public:
        explicit FloatingWindowsLowered (juce::Component* owner);
        ~FloatingWindowsLowered();

        void restore();

    private:
        std::vector<juce::Component::SafePointer<juce::Component>> lowered;
        std::function<void()> restorePanels;

        JUCE_DECLARE_NON_COPYABLE (FloatingWindowsLowered)
    };
}
