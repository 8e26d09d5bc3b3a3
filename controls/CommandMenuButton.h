#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace varn
{
    /** An icon that pops up a menu of commands (0 in the list is a separator). A ticked
        "Show ..." command reads "Hide ..." in the menu. Message thread.
    */
    class CommandMenuButton : public juce::Button
    {
    public:
        CommandMenuButton (juce::ApplicationCommandManager& commands, const juce::String& iconKey,
                           const juce::String& tooltip, std::vector<int> commandIds);

        const std::vector<int>& getCommandIds() const noexcept     { return commandIds; }
        /** The menu a click shows, as it would be built now. */
        juce::PopupMenu buildMenu() const;

    private:
        void clicked() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::ApplicationCommandManager& commands;
        const std::vector<int> commandIds;
        std::unique_ptr<juce::Drawable> normal, highlightedIcon;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandMenuButton)
    };
}
