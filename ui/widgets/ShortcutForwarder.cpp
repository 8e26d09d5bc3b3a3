/*
 * Turns key presses heard on a component into commands of the context's command manager, and
 * returns false for keys it leaves to others.
 */
#include "ui/widgets/ShortcutForwarder.h"

#include "app/AppContext.h"

namespace varn
{
    ShortcutForwarder::ShortcutForwarder (AppContext& c, bool ignore) : context (c), ignoreReturnAndEscape (ignore) {}

    bool ShortcutForwarder::keyPressed (const juce::KeyPress& key, juce::Component*)
    {
        // Both keys pass on even when a command is mapped to them.
        if (ignoreReturnAndEscape && (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey))
            return false;

        auto* mappings = context.commandManager.getKeyMappings();
        if (mappings == nullptr)
            return false;

        const auto command = mappings->findCommandForKeyPress (key);
        if (command == 0)
            return false;

        juce::ApplicationCommandTarget::InvocationInfo info (command);
        info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
        info.keyPress = key;
        info.isKeyDown = true;

        // The context's own target comes first; without one the manager looks for a target. Both
        // invoke asynchronously.
        if (context.getCommandTarget)
            if (auto* target = context.getCommandTarget())
                return target->invoke (info, true);

        return context.commandManager.invoke (info, true);
    }
}
