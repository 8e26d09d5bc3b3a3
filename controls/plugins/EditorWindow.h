#pragma once

#include "platform/gui/FloatingPanel.h"
#include "platform/gui/PluginKeys.h"
#include "controls/plugins/EditorHolder.h"
#include "controls/ShortcutForwarder.h"

#include <memory>

namespace varn
{
    class AppContext;

    /** The window of one insert slot's plug-in editor: the editor in an EditorHolder, shown in
        a floating panel or in an ordinary document window whose close button only hides it.
        `setFloating` rebuilds it in the other kind in place, keeping its visibility and
        position. The plug-in UI owns one per open slot. Message thread only. */
    struct EditorWindow
    {
        /** The non-floating kind: a document window that hides when closed. */
        class Window : public juce::DocumentWindow
        {
        public:
            explicit Window (const juce::String& title);
            void closeButtonPressed() override { setVisible (false); }
        };

        EditorWindow (AppContext& context, juce::AudioPluginInstance& plugin, int slot, bool floating,
                      EditorHolder::Callbacks callbacks);
        ~EditorWindow();

        void setFloating (bool floating);

        //==============================================================================
        bool isVisible() const;
        void setVisible (bool shouldBeVisible);
        void toFront();
        /** Screen top-left: a panel's content, a window's own; (0, 0) with neither. */
        juce::Point<int> getTopLeft() const;
        void setTopLeft (juce::Point<int> position);
        /** The top-level window shown, whichever kind. */
        juce::DocumentWindow* getTopLevelWindow() const;

        //==============================================================================
        juce::AudioPluginInstance& processor;
        juce::String title;
        ShortcutForwarder shortcuts;
        EditorHolder::Callbacks callbacks;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<PluginKeys> keys;
        std::unique_ptr<EditorHolder> holder;
        std::unique_ptr<Window> window;
        std::unique_ptr<FloatingPanel> panel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
    };
}
