#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    /** Registers a plug-in editor with the plug-in key router for as long as it is shown. The
        router listens on whatever window holds the editor, also after it moves to another
        one. The destructor unregisters it. Message thread only. */
    class PluginKeys : private juce::ComponentListener
    {
    public:
        PluginKeys (juce::Component& editor, juce::KeyListener& listener);
        ~PluginKeys() override;

        juce::Component* getEditor() const noexcept         { return editor.getComponent(); }
        juce::KeyListener& getListener() const noexcept     { return listener; }
        juce::Component* getWindow() const noexcept         { return window.getComponent(); }

    private:
        friend class PluginKeysRouter;
        void componentParentHierarchyChanged (juce::Component&) override { attach(); }
        void attach();
        void detach();

        juce::Component::SafePointer<juce::Component> editor;
        juce::KeyListener& listener;
        juce::Component::SafePointer<juce::Component> window;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginKeys)
    };

    //==============================================================================
    /** The one router of Ctrl-key presses in plug-in windows: a press that reaches a
        registered window goes to the plug-in's own view first (an editing key to its focused
        text field, then any key to its top-level parts), then to the window's shortcuts, then
        to the program's commands. Keys without Ctrl and windows that are not registered are
        left alone. An embedded X11 editor that holds the X focus takes its keys itself; the
        router covers the keys that reach our windows.

        It listens on the registered windows while at least one registration exists. Message
        thread only. */
    class PluginKeysRouter : public juce::KeyListener
    {
    public:
        static PluginKeysRouter& get();

        enum class EditingAction { none, copy, paste, cut, selectAll, undo, redo };

        void add (PluginKeys* keys);
        void remove (PluginKeys* keys);
        /** Whether the router listens for keys: some registration exists. */
        bool isInstalled() const noexcept                   { return ! registrations.empty(); }

        /** True when the key was handled in the order above and must go no further. */
        bool route (const juce::KeyPress& key, juce::Component* origin);
        static bool offerToPlugin (const juce::KeyPress& key, juce::Component& editor);
        /** Ctrl with C, V, X, A or Z, or Ctrl+Shift+Z; none for anything else. */
        static EditingAction getEditingAction (const juce::KeyPress& key);

        /** The program's commands mapped to a key, last in the order; set by the program. */
        std::function<bool (const juce::KeyPress&)> performCommand;

        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    private:
        PluginKeysRouter() = default;
        void listenOn (juce::Component& window);
        void stopListeningOn (juce::Component& window, const PluginKeys* leaving);

        std::vector<PluginKeys*> registrations;

        friend class PluginKeys;
        JUCE_DECLARE_NON_COPYABLE (PluginKeysRouter)
    };
}
