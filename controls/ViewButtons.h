#pragma once

#include "controls/CommandIconButton.h"
#include "controls/CommandStatusWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** A row of small view toggles in a document editor's status strip: the lane and view
        toggles, or one button per Inspector section followed by the Inspector toggle. Follows
        the commands' states whenever the command manager says they changed; the owner calls
        `update` when its shown test or the sections that apply change otherwise. Message
        thread only.
    */
    class ViewButtons : public juce::Component
    {
    public:
        enum class Group { lanes = 0, sections = 1 };

        ViewButtons (juce::ApplicationCommandManager& commands, Group group, std::function<bool()> shownTest = {});
        ~ViewButtons() override;

        /** Called when the set of shown section buttons changed. */
        std::function<void()> onLayoutChanged;
        /** Whether a section key applies to the owner's document; empty: every section does. */
        std::function<bool (const juce::String&)> sectionApplies;

        int getIdealWidth() const;
        int getNumSectionsShown() const;
        bool applies (int sectionIndex) const;

        void resized() override;
        void parentHierarchyChanged() override;
        /** Brings the buttons' states and the shown sections up to date. */
        void update();

    private:
        const Group group;
        const std::function<bool()> shownTest;
        juce::OwnedArray<CommandIconButton> laneButtons, sectionButtons;
        std::unique_ptr<CommandIconButton> inspectorButton;
        bool lastShown = false;
        juce::String lastApplies;
        CommandStatusWatch commandsWatch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewButtons)
    };
}
