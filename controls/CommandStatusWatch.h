#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** Calls a function whenever the command manager says the commands' states may have
        changed: after each command, at each change of the keyboard focus and whenever the
        program calls `commandStatusChanged` (every edit, selection and change of the front
        document does). What shows a command's state, or the front document's, follows it
        instead of polling. Message thread. */
    class CommandStatusWatch final : private juce::ApplicationCommandManagerListener
    {
    public:
        CommandStatusWatch (juce::ApplicationCommandManager& m, std::function<void()> f)
            : manager (m), callback (std::move (f))
        {
            manager.addListener (this);
        }

        ~CommandStatusWatch() override { manager.removeListener (this); }

    private:
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override   { callback(); }
        void applicationCommandListChanged() override                                                    { callback(); }

        juce::ApplicationCommandManager& manager;
        std::function<void()> callback;

        JUCE_DECLARE_NON_COPYABLE (CommandStatusWatch)
    };
}
