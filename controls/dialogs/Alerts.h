#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** The program's message boxes: asynchronous alert windows that never block the message
        thread; the floating windows drop behind each box until it is answered. Message
        thread only. */

    /** Shows the box and calls back with the index of the chosen button (0 for the first);
        a box closed without a choice (Escape) answers as its last button. */
    void showAlert (const juce::MessageBoxOptions& options, std::function<void (int buttonIndex)> callback);

    /** The program-wide error box with one OK button; it is also logged and counted. */
    void showError (const juce::String& title, const juce::String& message);

    /** The front alert window shown by these functions, or null (for tests and screenshots). */
    juce::AlertWindow* getFrontAlert();
}
