#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    /** Shows the content in a non-modal dialog window with the desktop's own frame, in the
        window colour, centred over the active window; Escape closes it. Message thread only. */
    void launchFramedDialog (std::unique_ptr<juce::Component> content, const juce::String& title);
}
