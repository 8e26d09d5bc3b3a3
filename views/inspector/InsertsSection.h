#pragma once

#include "views/inspector/InspectorSection.h"
#include "controls/CommandIconButton.h"
#include "controls/CommandStatusWatch.h"

#include <array>

namespace varn
{
    class InsertChain;

    /** "Inserts": the eight slots of the document's insert chain as rows of a number, a name
        button (browse; right-click for the slot's menu; drag to reorder), a bypass light and a
        window button, with bypass-all and bounce in the title bar. It reads the chain whenever
        the commands' states may have changed (each change of the chain says so) and when it
        shows, and only mirrors it; the plug-in work is done by the context's hooks, and a hook
        that is not installed makes its control do nothing. */
    class Inspector::InsertsSection : public Inspector::Section
    {
    public:
        InsertsSection (AppContext& context, Document& document);
        ~InsertsSection() override;

        class NameButton : public juce::Button
        {
        public:
            NameButton();

            int slotState = 0;      // 0 empty, 1 on, 2 bypassed, 3 missing or left out
            std::function<void()> onRightClick;
            std::function<void (const juce::MouseEvent&, bool finished)> onDrag;
            bool dragging = false;

            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        private:
            bool menuShown = false;
        };

        class IconButton : public juce::Button
        {
        public:
            explicit IconButton (int shape);

            int shape = 0;          // 0 power symbol, else window symbol
            bool lit = false;

            void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        };

        struct Row
        {
            NameButton nameButton;
            IconButton bypassButton { 0 };
            IconButton windowButton { 1 };
        };

        void refresh();
        void showMenu (int slot);
        void dragSlot (int slot, const juce::MouseEvent& event, bool finished);

        int getPreferredHeight() const override     { return 260; }
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;

        int dropIndex = -1, dragIndex = -1;
        IconButton bypassAllButton { 0 };
        CommandIconButton bounceButton;
        std::array<Row, 8> rows;

    private:
        std::shared_ptr<InsertChain> getChain() const;
        void follow();
        void visibilityChanged() override       { follow(); }

        AppContext& context;
        Document& document;
        std::unique_ptr<CommandStatusWatch> commandsWatch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertsSection)
    };
}
