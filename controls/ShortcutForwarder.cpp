/*
 * Looks a key up in the command manager's mappings and hands the command to the front command
 * target. keyPressed() returns false wherever a step finds nothing, so the key can go on to
 * others. A tool window's keys are first checked against the close shortcut.
 */
#include "controls/ShortcutForwarder.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/KeyboardShortcuts.h"

namespace varn
{
    ShortcutForwarder::ShortcutForwarder (AppContext& c, bool ignore) : context (c), ignoreReturnAndEscape (ignore) {}

    bool ShortcutForwarder::keyPressed (const juce::KeyPress& key, juce::Component* origin)
    {
        // Comes before the lookup, so these keys are left alone even when a command is mapped to
        // them.
        if (ignoreReturnAndEscape && (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey))
            return false;

        auto* mappings = context.commandManager.getKeyMappings();
        const auto command = mappings != nullptr ? KeyboardShortcuts::findCommand (*mappings, key) : 0;
        if (command == 0)
            return false;

        auto* front = context.host().getCommandTarget();
        auto* target = front != nullptr ? front->getTargetForCommand (command) : nullptr;
        if (target == nullptr)
            return false;

        juce::ApplicationCommandTarget::InvocationInfo info (command);
        info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
        info.keyPress = key;
        info.isKeyDown = true;
        info.originatingComponent = origin;
        // Invoked asynchronously, so the command runs after this key handler has returned.
        return target->invoke (info, true);
    }

    bool ShortcutForwarder::keyPressedInToolWindow (const juce::KeyPress& key, juce::DocumentWindow& window)
    {
        if (auto* mappings = context.commandManager.getKeyMappings())
            if (mappings->getKeyPressesAssignedToCommand (CommandIds::close).contains (key))
            {
                // Closes the tool window itself; forwarded, the same key would reach the front
                // target's close command.
                window.closeButtonPressed();
                return true;
            }
        return keyPressed (key, &window);
    }
}
