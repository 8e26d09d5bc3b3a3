#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    /** Lets the quit key work while a modal window is up. A key pressed then reaches only the
        front modal window, which is no part of the command chain, so the main windows' key
        mappings never see it. This listens to every change of the keyboard focus (each modal
        window takes the focus as it opens, whoever opened it: an alert, a dialog, a progress
        window, the class library's own file chooser) and puts a key listener on each modal
        window; a key mapped to the quit command there invokes that command, whose handler ends
        every modal window as if cancelled (dismissAllThen) before it asks about unsaved
        documents as always. Registers itself with the desktop on construction. Message thread
        only. */
    class ModalDismissal final : private juce::FocusChangeListener,
                                 private juce::KeyListener
    {
    public:
        explicit ModalDismissal (juce::ApplicationCommandManager& commandManager);
        ~ModalDismissal() override;

        /** With a modal window up, ends every one as if it were cancelled (each callback hears
            0, which the program's boxes take as their cancelling button, a progress window as
            Cancel) and calls `then` on a later message, once those callbacks have run; with
            none up, calls it at once. */
        static void dismissAllThen (std::function<void()> then);

    private:
        void globalFocusChanged (juce::Component* focused) override;
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

        juce::ApplicationCommandManager& commandManager;
        std::vector<juce::Component::SafePointer<juce::Component>> listenedTo;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalDismissal)
    };
}
