#pragma once

#include "controls/CommandIconButton.h"
#include "controls/InsertLights.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    class AppContext;

    /** The strip of command buttons above a main window's documents, and the floating
        toolbar's content: the user's buttons in table order, grouped with separators, the
        insert lights before "Settings...", and a "»" menu for the buttons that don't fit.
        Rebuilds only when the buttons in force change. Message thread only.
    */
    class VarnToolbar : public juce::Component,
                        private juce::ApplicationCommandManagerListener,
                        private juce::ChangeListener
    {
    public:
        explicit VarnToolbar (AppContext& context);
        ~VarnToolbar() override;

        /** Called after an options change rebuilt the buttons. */
        std::function<void()> onButtonsChanged;

        void rebuild();
        /** Re-reads every button's command state. */
        void refresh();
        /** The width at which every button and the insert lights fit; the height is 36. */
        int getIdealWidth() const;

        const std::vector<int>& getGroupStarts() const noexcept     { return groupStarts; }
        const juce::Array<int>& getHiddenCommands() const noexcept  { return hiddenCommands; }
        int getNumButtons() const noexcept                          { return buttons.size(); }
        CommandIconButton& getButton (int index)                    { return *buttons[index]; }
        InsertLights& getInsertLights() noexcept                    { return insertLights; }
        juce::TextButton& getOverflowButton() noexcept              { return overflowButton; }
        /** The menu "»" shows: the hidden buttons' commands. */
        juce::PopupMenu buildOverflowMenu() const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override    { refresh(); }
        void applicationCommandListChanged() override                                                     { refresh(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        juce::StringArray idsInForce;
        juce::Array<int> hiddenCommands;
        juce::TextButton overflowButton { juce::CharPointer_UTF8 ("\xc2\xbb") };
        AppContext& context;
        juce::OwnedArray<CommandIconButton> buttons;
        std::vector<int> groupStarts;
        InsertLights insertLights;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnToolbar)
    };
}
