#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** One command shown as an icon that mirrors the command's enabled and ticked state;
        a click invokes it through the command manager, so it works with whatever command
        target is in front. Owners call refresh() from their timers. Message thread.
    */
    class CommandIconButton : public juce::Button
    {
    public:
        CommandIconButton (juce::ApplicationCommandManager& commands, int commandId, const juce::String& iconKey);

        /** Re-reads the command's enabled and ticked state. */
        void refresh();
        int getCommandID() const noexcept       { return commandId; }

        bool lit = false;               // drawn in the accent colour whatever the command's state
        bool tickShowsAsIcon = false;   // a ticked command shows an accent icon, not an accent background
        float iconScale = 0.58f;

    private:
        void clicked() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::ApplicationCommandManager& commands;
        const int commandId;
        std::unique_ptr<juce::Drawable> normal, highlightedIcon, disabled, ticked;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandIconButton)
    };
}
