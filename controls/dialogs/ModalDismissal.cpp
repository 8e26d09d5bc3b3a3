/*
 * Routes the quit key from modal windows to the quit command, and can cancel every modal window
 * before running a follow-up. Focus changes trigger a scan that attaches this object as key
 * listener to modal windows it has not met yet.
 */
#include "controls/dialogs/ModalDismissal.h"

#include "app/KeyboardShortcuts.h"
#include "document/Diagnostics.h"

#include <algorithm>

namespace varn
{
    ModalDismissal::ModalDismissal (juce::ApplicationCommandManager& manager) : commandManager (manager)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ModalDismissal::~ModalDismissal()
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        // A window may outlive this object and must not keep a pointer to it. Windows deleted
        // earlier read as null here.
        for (auto& window : listenedTo)
            if (window != nullptr)
                window->removeKeyListener (this);
    }

    void ModalDismissal::dismissAllThen (std::function<void()> then)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto& modal = *juce::ModalComponentManager::getInstance();
        if (modal.getNumModalComponents() == 0)
        {
            if (then)
                then();
            return;
        }
        // The manager delivers the callbacks on its next message; this one is queued behind it.
        modal.cancelAllModalComponents();
        juce::MessageManager::callAsync (std::move (then));
    }

    void ModalDismissal::globalFocusChanged (juce::Component*)
    {
        // Drops entries whose window has been deleted, so the list does not grow with each dialog.
        listenedTo.erase (std::remove (listenedTo.begin(), listenedTo.end(), nullptr), listenedTo.end());
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
        {
            auto* window = modal.getModalComponent (i);
            // Windows stay modal over many focus changes, so those already listed are skipped.
            if (window == nullptr || std::find (listenedTo.begin(), listenedTo.end(), window) != listenedTo.end())
                continue;
            window->addKeyListener (this);
            listenedTo.emplace_back (window);
        }
    }

    bool ModalDismissal::keyPressed (const juce::KeyPress& key, juce::Component* origin)
    {
        // A window that is modal no more sits behind no other: the command chain has the key.
        if (origin == nullptr || ! origin->isCurrentlyModal (false))
            return false;
        auto* mappings = commandManager.getKeyMappings();
        if (mappings == nullptr || KeyboardShortcuts::findCommand (*mappings, key) != juce::StandardApplicationCommandIDs::quit)
            return false;

        Diagnostics::log ("Quit from a modal window.");
        // The second argument makes the call asynchronous: the command runs after this key handler
        // has returned, not while the window it may close is still handling the key.
        commandManager.invokeDirectly (juce::StandardApplicationCommandIDs::quit, true);
        return true;
    }
}
