#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn::test
{
    /** Runs xdotool with these arguments while the program goes on handling its messages; false
        when it could not start or did not end within 5 s. */
    inline bool xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command))
            return false;
        return runMessagesUntil ([&] { return ! process.isRunning(); }, 5000);
    }

    /** A click with the left button at a screen point through the X server, with keys held
        ("shift", "ctrl", "alt") as the user holds them, so the window manager sees it first. */
    inline bool clickWithKeys (juce::Point<int> screenPoint, const juce::StringArray& keys = {})
    {
        juce::StringArray arguments { "mousemove", juce::String (screenPoint.x), juce::String (screenPoint.y) };
        for (const auto& key : keys)
            arguments.addArray ({ "keydown", key });
        arguments.addArray ({ "click", "1" });
        for (const auto& key : keys)
            arguments.addArray ({ "keyup", key });
        return xdotool (arguments);
    }
}
