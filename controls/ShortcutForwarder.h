#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;

    /** Sends the program's keyboard shortcuts on from windows that are not part of the command
        chain (plug-in editors, the plug-in process window): a key press mapped to a command is
        invoked asynchronously on the context's command target and consumed. With
        `ignoreReturnAndEscape` those two keys are left to the window. Message thread only. */
    class ShortcutForwarder : public juce::KeyListener
    {
    public:
        ShortcutForwarder (AppContext& context, bool ignoreReturnAndEscape);

        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        /** For a tool window's keyPressed, once the window's own keys are done: the Close
            command's keys (Ctrl+W) close the window as its close button does, not the document
            behind it, and every other key mapped to a command goes on as keyPressed sends it. */
        bool keyPressedInToolWindow (const juce::KeyPress& key, juce::DocumentWindow& window);

    private:
        AppContext& context;
        const bool ignoreReturnAndEscape;

        JUCE_DECLARE_NON_COPYABLE (ShortcutForwarder)
    };
}
