/*
 * Attaches a mouse listener to the windows on the desktop at the time of the call, or detaches it
 * from them.
 */
#include "ui/shell/DesktopWindows.h"

namespace varn::DesktopWindows
{
    // The excepted window is only passed over: a listener it already has stays on it.
    void addMouseListener (juce::MouseListener& listener, const juce::Component* except)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = desktop.getComponent (i); window != nullptr && window != except)
                window->addMouseListener (&listener, true);
    }

    void removeMouseListener (juce::MouseListener& listener)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = desktop.getComponent (i))
                window->removeMouseListener (&listener);
    }
}
