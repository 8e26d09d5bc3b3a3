/*
 * Ties plug-in editors to the windows that hold them and passes Ctrl-key presses from those
 * windows along a fixed order of takers. A PluginKeys adds itself to the shared router, which
 * calls back its attach() to find the window; each later change of the editor's parents runs
 * attach() again. A press then enters through keyPressed and goes to route, which picks the editor
 * by its window and stops at the first taker that returns true.
 */
#include "platform/gui/PluginKeys.h"

#include <algorithm>

namespace varn
{
    PluginKeys::PluginKeys (juce::Component& e, juce::KeyListener& l) : editor (&e), listener (l)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        e.addComponentListener (this);
        PluginKeysRouter::get().add (this);
    }

    PluginKeys::~PluginKeys()
    {
        if (editor != nullptr)
            editor->removeComponentListener (this);
        PluginKeysRouter::get().remove (this);
    }

    void PluginKeys::attach()
    {
        auto* top = editor != nullptr ? editor->getTopLevelComponent() : nullptr;
        // Most hierarchy changes leave the window the same, or absent both times, and then nothing
        // is to be done.
        if (top == window.getComponent())
            return;
        detach();
        // An editor that is its own top-level component has not been put in a window yet, so
        // nothing is listened on until its parents change.
        if (top != nullptr && top != editor.getComponent())
        {
            window = top;
            PluginKeysRouter::get().listenOn (*top);
        }
    }

    void PluginKeys::detach()
    {
        // The pointer reads null once the window is deleted, and there is then no listener to take
        // off.
        if (window != nullptr)
            PluginKeysRouter::get().stopListeningOn (*window, this);
        window = nullptr;
    }

    //==============================================================================
    PluginKeysRouter& PluginKeysRouter::get()
    {
        static PluginKeysRouter router;
        return router;
    }

    void PluginKeysRouter::add (PluginKeys* keys)
    {
        if (std::find (registrations.begin(), registrations.end(), keys) == registrations.end())
            registrations.push_back (keys);
        keys->attach();
    }

    void PluginKeysRouter::remove (PluginKeys* keys)
    {
        // Detaching comes first, while the window is still known; the leaving registration is
        // still in the list, so stopListeningOn has to skip it.
        keys->detach();
        std::erase (registrations, keys);
    }

    void PluginKeysRouter::listenOn (juce::Component& window)
    {
        // JUCE adds a key listener only once per component, so several editors in one window still
        // give one call per press.
        window.addKeyListener (this);
    }

    void PluginKeysRouter::stopListeningOn (juce::Component& window, const PluginKeys* leaving)
    {
        // Another editor may still sit in the same window.
        for (const auto* other : registrations)
            if (other != leaving && other->window.getComponent() == &window)
                return;
        window.removeKeyListener (this);
    }

    bool PluginKeysRouter::keyPressed (const juce::KeyPress& key, juce::Component* origin)
    {
        return route (key, origin);
    }

    PluginKeysRouter::EditingAction PluginKeysRouter::getEditingAction (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        if (! mods.isCtrlDown() || mods.isAltDown())
            return EditingAction::none;
        const auto shift = mods.isShiftDown();
        // Key codes for letters may come in either case; 'C' (67) becomes 'c' (99) before the
        // comparison.
        const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
        if (! shift)
            switch (code)
            {
                case 'c': return EditingAction::copy;
                case 'v': return EditingAction::paste;
                case 'x': return EditingAction::cut;
                case 'a': return EditingAction::selectAll;
                case 'z': return EditingAction::undo;
                default:  return EditingAction::none;
            }
        return code == 'z' ? EditingAction::redo : EditingAction::none;
    }

    bool PluginKeysRouter::offerToPlugin (const juce::KeyPress& key, juce::Component& editor)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // Only a text field inside the editor counts; one elsewhere in the window leaves the key
        // to the steps that follow.
        if (auto* field = dynamic_cast<juce::TextEditor*> (focused);
            field != nullptr && field != &editor && editor.isParentOf (field))
        {
            switch (getEditingAction (key))
            {
                case EditingAction::copy:       field->copy(); return true;
                case EditingAction::paste:      field->paste(); return true;
                case EditingAction::cut:        field->cut(); return true;
                case EditingAction::selectAll:  field->selectAll(); return true;
                case EditingAction::undo:       field->undo(); return true;
                case EditingAction::redo:       field->redo(); return true;
                case EditingAction::none:       break;
            }
        }
        // Asks the direct children only, in their order, and not the editor itself.
        for (auto* child : editor.getChildren())
            if (child->keyPressed (key))
                return true;
        return false;
    }

    bool PluginKeysRouter::route (const juce::KeyPress& key, juce::Component* origin)
    {
        // Without Ctrl the press is refused before any editor is looked at, so plain typing takes
        // its usual way.
        if (! key.getModifiers().isCtrlDown() || origin == nullptr)
            return false;
        auto* originWindow = origin->getTopLevelComponent();

        for (auto* keys : registrations)
        {
            auto* editor = keys->getEditor();
            // An editor that is off screen or in another window is passed over.
            if (editor == nullptr || editor->getPeer() == nullptr || editor->getTopLevelComponent() != originWindow)
                continue;

            if (offerToPlugin (key, *editor))
                return true;
            // The editor is read again because a part offered the key may have deleted it.
            if (keys->getEditor() != nullptr && keys->getListener().keyPressed (key, editor))
                return true;
            // The first matching editor settles the press: the loop ends here even when nobody
            // took it, and other editors in the same window are not asked.
            return performCommand ? performCommand (key) : false;
        }
        return false;
    }
}
