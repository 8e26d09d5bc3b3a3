#pragma once

#include "controls/ShortcutForwarder.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace varn
{
    class AppContext;

    /** A grey note of the settings pages: text in a 12-point font of one colour, as tall as
        its lines at the width it is given; clicks pass through. */
    class SettingsNote : public juce::Component
    {
    public:
        SettingsNote();
        void setText (const juce::String& text, juce::Colour colour);
        juce::String getText() const                    { return text.getText(); }
        /** The height the text needs at this width, before the row's padding. */
        float getTextHeight (int width) const;
        void paint (juce::Graphics&) override;

    private:
        juce::AttributedString text;
    };

    //==============================================================================
    /** The program's one preferences window: seven tabs, five of them scrolling pages of rows
        that read their values from the options (or a command's tick), write each change at
        once and follow changes made anywhere; then the keyboard shortcuts and the toolbar
        chooser. Closing only hides it. It can show the row bound to a command, with a fading
        highlight. Message thread only. */
    class SettingsWindow : public juce::DocumentWindow
    {
    public:
        static constexpr juce::uint32 background = 0xff1d1e21, sectionFill = 0xff25272b, sectionOutline = 0xff313338,
                                      headerColour = 0xffe6e8eb, noteColour = 0xff9a9ea6;

        explicit SettingsWindow (AppContext& context);
        ~SettingsWindow() override;

        /** "general", "editing", "audio", "plugins", "ai", "shortcuts", "toolbar". */
        static const juce::StringArray& getTabNames();

        /** Selects the named tab (an empty or unknown name keeps the current one) and brings the window front. */
        void show (const juce::String& tabName);
        /** Shows the row bound to the command; false when no page has one. */
        bool showCommand (int commandId);
        /** Whether the saved window state was restored (the caller keeps it on a screen). */
        bool wasRestored() const noexcept               { return restored; }

        void setVisible (bool shouldBeVisible) override;
        bool keyPressed (const juce::KeyPress&) override;
        void closeButtonPressed() override;

        //==============================================================================
        /** One scrolling page: a column of rows (headers open framed sections) with its
            refreshers and the rows bound to commands. */
        class Page : public juce::Component,
                     public juce::ComponentListener,
                     private juce::Timer
        {
        public:
            explicit Page (AppContext& context);

            struct Row
            {
                juce::Component* component = nullptr;
                int height = 0;
                bool isPanel = false, isHeader = false, isToggle = false;
            };

            /** A label followed by a control (a combo box or a slider). */
            template <typename Control>
            class LabelledRow : public juce::Component
            {
            public:
                LabelledRow()
                {
                    addAndMakeVisible (label);
                    addAndMakeVisible (control);
                }
                void resized() override
                {
                    const auto w = juce::jmin (getWidth(), 160);
                    label.setBounds (0, 0, w, getHeight());
                    control.setBounds (w, 2, juce::jmin (300, juce::jmax (0, getWidth() - w)), juce::jmax (0, getHeight() - 4));
                }
                juce::Label label;
                Control control;
            };

            void addHeader (const juce::String& text);
            juce::ToggleButton& addToggle (int commandId);
            juce::ToggleButton& addToggle (const juce::String& label, std::function<bool()> get, std::function<void (bool)> set);
            juce::ComboBox& addChoice (const juce::String& label, const juce::StringArray& items, std::function<int()> get,
                                       std::function<void (int)> set);
            juce::Slider& addSlider (const juce::String& label, double minimum, double maximum, double interval,
                                     const juce::String& suffix, std::function<double()> get, std::function<void (double)> set);
            void addPanel (std::unique_ptr<juce::Component> panel);

            template <typename ComponentType>
            ComponentType* add (int height)
            {
                auto component = std::make_unique<ComponentType>();
                auto* raw = component.get();
                addAndMakeVisible (*raw);
                owned.push_back (std::move (component));
                rows.push_back ({ raw, height });
                return raw;
            }

            /** Lays the rows out at the current width (only measuring without apply); the total height. */
            int layOut (bool apply);
            static bool fits (const Row& row, int width);

            void refresh();
            /** The row bound to the command, or null. */
            juce::Component* findCommandRow (int commandId) const;
            /** Draws the fading frame around the component. */
            void highlight (juce::Component& row);
            float getHighlightStrength() const noexcept     { return strength; }
            const std::vector<juce::Rectangle<int>>& getSections() const noexcept { return sections; }
            const std::vector<Row>& getRows() const noexcept { return rows; }

            void paint (juce::Graphics&) override;
            void paintOverChildren (juce::Graphics&) override;
            void resized() override;
            void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        private:
            void timerCallback() override;

            AppContext& context;
            std::vector<juce::Rectangle<int>> sections;
            std::vector<std::unique_ptr<juce::Component>> owned;
            std::vector<Row> rows;
            std::vector<std::function<void()>> refreshers;
            std::map<int, juce::Component*> commandRows;
            juce::Rectangle<int> highlightArea;
            float strength = 0.0f;
        };

        //==============================================================================
        /** The tabs and what they hold. */
        class Content : public juce::Component,
                        public juce::ChangeListener,
                        public juce::ApplicationCommandManagerListener
        {
        public:
            explicit Content (AppContext& context);
            ~Content() override;

            bool showCommand (int commandId);
            Page& newPage();
            Page& buildGeneral();
            Page& buildEditing();
            Page& buildAudio();
            Page& buildPlugins();
            Page& buildAI();

            juce::TabbedComponent& getTabs() noexcept;
            /** From now on every tab change is written under "settingsTab". */
            void rememberTabs();
            Page& getPage (int index) const                 { return *pages[(size_t) index].second; }
            juce::Viewport& getViewport (int index) const   { return *pages[(size_t) index].first; }
            void refreshAll();

            void resized() override;
            void paint (juce::Graphics&) override;
            void changeListenerCallback (juce::ChangeBroadcaster*) override;
            void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override {}
            void applicationCommandListChanged() override;

            /** A framed box around one child, at most maxWidth wide (0: no limit). */
            class Well : public juce::Component
            {
            public:
                Well (juce::Component& child, int maxWidth);
                void paint (juce::Graphics&) override;
                void resized() override;

            private:
                juce::Rectangle<int> getFrame() const;
                juce::Component& child;
                const int maxWidth;
            };

        private:
            class Tabs;
            AppContext& context;
            std::unique_ptr<Tabs> tabs;
            std::vector<std::pair<std::unique_ptr<juce::Viewport>, std::unique_ptr<Page>>> pages;
            std::unique_ptr<juce::KeyMappingEditorComponent> keys;
            std::unique_ptr<Well> keysWell;
            std::unique_ptr<juce::Component> toolbarChooser;
            std::unique_ptr<Well> toolbarWell;
        };

        Content& getContent() noexcept                  { return *content; }

    private:
        void saveState();
        void bringUp();

        AppContext& context;
        ShortcutForwarder shortcuts { context, true };
        std::unique_ptr<Content> content;
        bool restored = false;
        bool shown = false;     // put on the screen at least once

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
    };
}
