/*
 * Holds one program-wide callback and the flag for plain shortcuts being off. The flag changes
 * only in report(), which passes each change on; a focus listener, alive while a callback is set,
 * reports false when a component gains the keyboard.
 */
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/KeyWindowWatch.h"

#include "document/Diagnostics.h"

namespace varn
{
    namespace
    {
        struct WatchState
        {
            std::function<void (bool)> callback;
            bool plainShortcutsOff = false;
        };

        WatchState& getState()
        {
            static WatchState state;
            return state;
        }

        class FocusWatch final : private juce::FocusChangeListener
        {
        public:
            FocusWatch() { juce::Desktop::getInstance().addFocusChangeListener (this); }
            ~FocusWatch() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

        private:
            void globalFocusChanged (juce::Component* focused) override
            {
                if (focused != nullptr && getState().plainShortcutsOff)
                    KeyWindowWatch::report (false, "Varn's window has the keyboard");
            }
        };

        std::unique_ptr<FocusWatch>& getWatch()
        {
            static std::unique_ptr<FocusWatch> watch;
            return watch;
        }
    }

    void KeyWindowWatch::report (bool off, const juce::String& reason)
    {
        auto& state = getState();
        if (off == state.plainShortcutsOff)
            return;
        // Stored before the callback runs, so a nested report() of the same state is dropped.
        state.plainShortcutsOff = off;
        Diagnostics::log ("Plain shortcuts " + juce::String (off ? "off" : "back on") + ": " + reason);
        if (state.callback)
            state.callback (off);
    }

    void watchKeyWindow (std::function<void (bool)> callback)
    {
        // The old listener goes before the callback is replaced, and an empty callback gets no new
        // one. The flag keeps its value across callbacks.
        getWatch().reset();
        getState().callback = std::move (callback);
        if (getState().callback)
            getWatch() = std::make_unique<FocusWatch>();
    }
}
