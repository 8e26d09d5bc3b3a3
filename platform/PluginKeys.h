#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Registers a plug-in editor's window with the plug-in key router: keys go to the
        plug-in's own view first (on X11 an embedded editor window takes its keys itself), then
        to `listener`, which the router attaches to whatever window the editor sits in, also
        after it moves to another one. The destructor unregisters it. Message thread only. */
    class PluginKeys : private juce::ComponentListener
    {
    public:
        PluginKeys (juce::Component& editor, juce::KeyListener& listener);
        ~PluginKeys() override;

        /** The listener registered for the window that holds `component`, or null. */
        static juce::KeyListener* findListenerFor (juce::Component& component);

    private:
        void componentParentHierarchyChanged (juce::Component&) override { attach(); }
        void attach();
        void detach();

        juce::Component::SafePointer<juce::Component> editor;
        juce::KeyListener& listener;
        juce::Component::SafePointer<juce::Component> window;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginKeys)
    };
}
