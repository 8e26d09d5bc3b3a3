#pragma once

#include "platform/gui/FloatingPanel.h"
#include "controls/CommandStatusWatch.h"
#include "controls/ShortcutForwarder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace varn
{
    class AppContext;
    class Inspector;

    /** Inspector sections torn off into palettes of their own: one palette per section key,
        shared by every document, always showing the front document's section. The shell passes the
        context host's placeSection and dragSection to it; it follows the shared InspectorLayout to show
        and hide the palettes, moves a palette while its title bar is dragged, opens a drop gap
        in the Inspector under the pointer and docks the section there on release. Each palette
        keeps its place and size under "floatingSection " + key.

        The palettes hold sections through safe pointers only: the Inspectors own them, and a
        section whose document closes simply leaves its palette empty. Made by the application
        at start-up, destroyed at shut-down. Message thread only. */
    class FloatingSections final : private juce::ChangeListener
    {
    public:
        FloatingSections (AppContext& context, std::function<Inspector*()> getFrontInspector,
                          std::function<Inspector* (juce::Point<int>)> getInspectorAt);
        ~FloatingSections() override;

        /** Where a torn section's palette is to appear (its content's top-left, on screen). */
        void place (const juce::String& key, juce::Point<int> screenPoint);
        /** A floating section's title bar moved (or was let go) from mouseDown to mouse. */
        void drag (const juce::String& key, juce::Point<int> mouseDown, juce::Point<int> mouse, bool released);
        /** Brings the palettes in line with the layout and the front document. */
        void update();
        /** Makes a shown palette the key window and brings it to the front. */
        void toFront (const juce::String& key);
        void keepOnScreen();

        //==============================================================================
        class Palette
        {
        public:
            Palette (AppContext& context, const juce::String& key);
            ~Palette();

            void savePlace (juce::Point<int> contentTopLeft);
            void restorePlace();
            void keepOnScreen();

            /** The component the panel shows: it holds one section at a time. */
            class Holder : public juce::Component,
                           public juce::ApplicationCommandTarget
            {
            public:
                explicit Holder (AppContext& context);
                ~Holder() override;

                void hold (juce::Component* component);
                juce::Component* getHeld() const        { return held.getComponent(); }

                int savedWidth = 289, savedHeight = 0;
                std::function<void()> onSizeChanged;

                void resized() override;
                void childBoundsChanged (juce::Component* child) override;
                void paint (juce::Graphics&) override;

                juce::ApplicationCommandTarget* getNextCommandTarget() override;
                void getAllCommands (juce::Array<juce::CommandID>&) override {}
                void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
                bool perform (const InvocationInfo&) override { return false; }

            private:
                void takeHeldSize();

                AppContext& context;
                juce::Component::SafePointer<juce::Component> held;
                bool inResize = false;
                ShortcutForwarder keyForwarder;
            };

            std::function<void()> onClose;
            AppContext& context;
            Holder holder;
            const juce::String key;
            bool shown = false;
            std::unique_ptr<FloatingPanel> panel;

        private:
            void setLimits();

            JUCE_DECLARE_NON_COPYABLE (Palette)
        };

        /** The palette of a key, or null before the key first floated. */
        Palette* getPalette (const juce::String& key) const;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        // The front document and the program's being in front change with the keyboard focus,
        // which the command manager follows.
        void follow();

        AppContext& context;
        std::function<Inspector*()> getFrontInspector;
        std::function<Inspector* (juce::Point<int>)> getInspectorAt;
        std::map<juce::String, std::unique_ptr<Palette>> palettes;
        juce::Component::SafePointer<juce::Component> dropTarget;
        std::optional<juce::Point<int>> dragOrigin;
        bool foreground = true;
        std::unique_ptr<CommandStatusWatch> frontWatch;

        JUCE_DECLARE_NON_COPYABLE (FloatingSections)
    };
}
