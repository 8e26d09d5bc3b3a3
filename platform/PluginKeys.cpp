/*
 * Keeps one process-wide list of editors and their key listeners, and hangs each listener on the
 * top-level window around its editor. Construction registers and attaches; a change in the parent
 * hierarchy runs attach again; destruction undoes both.
 */
#include "platform/PluginKeys.h"

#include <vector>

namespace varn
{
    namespace
    {
        // The listener is a raw pointer, so its entry has to go before the listener does; a
        // deleted editor just reads as null.
        std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::KeyListener*>>& registry()
        {
            static std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::KeyListener*>> entries;
            return entries;
        }
    }

    PluginKeys::PluginKeys (juce::Component& e, juce::KeyListener& l) : editor (&e), listener (l)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        e.addComponentListener (this);
        registry().emplace_back (&e, &listener);
        attach();
    }

    PluginKeys::~PluginKeys()
    {
        detach();
        if (editor != nullptr)
            editor->removeComponentListener (this);

        auto& entries = registry();
        // An editor deleted first has turned null in both places, so its entry is found by the
        // listener alone.
        std::erase_if (entries, [this] (const auto& entry)
                       { return entry.second == &listener && (entry.first == nullptr || entry.first == editor); });
    }

    juce::KeyListener* PluginKeys::findListenerFor (juce::Component& component)
    {
        for (const auto& [registered, keyListener] : registry())
            if (registered != nullptr
                && (registered == &component || registered->isParentOf (&component)
                    || registered->getTopLevelComponent() == component.getTopLevelComponent()))
                return keyListener;
        return nullptr;
    }

    void PluginKeys::attach()
    {
        auto* top = editor != nullptr ? editor->getTopLevelComponent() : nullptr;
        // Most hierarchy changes keep the same top-level window; returning here avoids needless
        // removal and adding. A move from window A to B goes on: off A, then onto B.
        if (top == window.getComponent())
            return;

        detach();
        // The editor itself gets the listener from its owner; the router adds it to the window.
        if (top != nullptr && top != editor.getComponent())
        {
            window = top;
            top->addKeyListener (&listener);
        }
    }

    void PluginKeys::detach()
    {
        if (window != nullptr)
            window->removeKeyListener (&listener);
        window = nullptr;
    }
}
