/*
 * Moves shortcuts between the command manager's mapping set and one settings value. On the way in,
 * `restore` passes the text through `parse` and `restoreQuietly` into the set; on the way out, a
 * change in the set reaches `changeListenerCallback`, which saves through `createXml`. The
 * `restoring` flag and `suspendedMappings` mark the changes made here, so that they aren't saved
 * as the user's own.
 */
#include "app/KeyboardShortcuts.h"

#include "app/CommandTable.h"
#include "app/SettingsFile.h"
#include "document/XmlParser.h"
#include "processing/ProcessRegistry.h"

namespace varn
{
    KeyboardShortcuts::KeyboardShortcuts (juce::ApplicationCommandManager& c, const ProcessRegistry& r,
                                          juce::PropertySet& s)
        : commands (c), registry (r), settings (s)
    {
    }

    // Only `restore` registers the listener, so an object that never restored has nothing to
    // remove.
    KeyboardShortcuts::~KeyboardShortcuts()
    {
        if (listening)
            if (auto* mappings = commands.getKeyMappings())
                mappings->removeChangeListener (this);
    }

    juce::KeyPress KeyboardShortcuts::withUnshiftedSymbol (const juce::KeyPress& key)
    {
        // The US layout's shifted symbols, which the shortcut texts never use.
        static constexpr const char* shifted   = "!@#$%^&*()_+{}|:\"<>?~";
        static constexpr const char* unshifted = "1234567890-=[]\\;',./`";

        const auto code = key.getKeyCode();

        if (! key.getModifiers().isShiftDown() || code <= 0 || code > 127)
            return key;

        // The two tables run in parallel: "}" and "]" both stand at index 13, so Shift with "}"
        // becomes Shift with "]". A symbol added to one table needs its partner at the same place
        // in the other.
        for (int i = 0; shifted[i] != 0; ++i)
            if (shifted[i] == (char) code)
                return juce::KeyPress (unshifted[i], key.getModifiers(), key.getTextCharacter());

        return key;
    }

    juce::CommandID KeyboardShortcuts::findCommand (const juce::KeyPressMappingSet& mappings, const juce::KeyPress& key)
    {
        if (const auto command = mappings.findCommandForKeyPress (key); command != 0)
            return command;

        const auto written = withUnshiftedSymbol (key);
        return written == key ? 0 : mappings.findCommandForKeyPress (written);
    }

    std::unique_ptr<juce::XmlElement> KeyboardShortcuts::createXml (juce::KeyPressMappingSet& mappings,
                                                                    const ProcessRegistry& registry)
    {
        auto xml = mappings.createXml (true);
        const auto& processes = registry.getDescriptions();
        for (auto* mapping : xml->getChildIterator())
        {
            // Process commands are numbered from `firstProcess` in registry order: `firstProcess`
            // + 3 gives index 3, the fourth process. Ids outside that range belong to other
            // commands and get no attribute.
            const int index = mapping->getStringAttribute ("commandId").getHexValue32() - CommandIds::firstProcess;
            if (index >= 0 && index < (int) processes.size())
                mapping->setAttribute ("process", processes[(size_t) index].id);
        }
        return xml;
    }

    std::unique_ptr<juce::XmlElement> KeyboardShortcuts::parse (const juce::String& text, const ProcessRegistry& registry)
    {
        auto xml = XmlParser::parse (text);
        if (xml == nullptr)
            return nullptr;

        for (auto* mapping : xml->getChildIterator())
        {
            const auto process = mapping->getStringAttribute ("process");
            if (process.isEmpty())
                continue;
            // The saved number is overwritten even when it looks valid, as another process may
            // hold it now. `restoreFromXml` skips command 0, so the shortcut of a process that is
            // gone is dropped.
            const int index = registry.indexOf (process);
            mapping->setAttribute ("commandId", index >= 0 ? juce::String::toHexString (CommandIds::firstProcess + index)
                                                           : juce::String ("0"));
        }
        return xml;
    }

    void KeyboardShortcuts::restore()
    {
        auto* mappings = commands.getKeyMappings();
        if (! listening)
        {
            mappings->addChangeListener (this);
            listening = true;
        }

        if (auto xml = parse (settings.getValue (settingsKey), registry))
            restoreQuietly (*xml);
    }

    void KeyboardShortcuts::restoreQuietly (const juce::XmlElement& xml)
    {
        auto* mappings = commands.getKeyMappings();
        const juce::ScopedValueSetter<bool> flag (restoring, true);
        mappings->restoreFromXml (xml);
        // The set tells its listeners asynchronously; deliver it now, while the flag says so.
        mappings->dispatchPendingMessages();
    }

    void KeyboardShortcuts::save()
    {
        // While suspended, the set lacks its plain keys; saving then would record them as removed
        // by the user.
        if (restoring || arePlainShortcutsSuspended())
            return;

        const auto xml = createXml (*commands.getKeyMappings(), registry);
        settings.setValue (settingsKey, xml->toString (juce::XmlElement::TextFormat().singleLine()));
        // A `SettingsFile` would otherwise wait for its timer; this writes the change at once.
        if (auto* file = dynamic_cast<SettingsFile*> (&settings))
            file->saveIfNeeded();
    }

    void KeyboardShortcuts::setPlainShortcutsSuspended (bool suspend)
    {
        if (suspend == arePlainShortcutsSuspended())
            return;

        auto* mappings = commands.getKeyMappings();
        {
            const juce::ScopedValueSetter<bool> flag (restoring, true);
            if (suspend)
            {
                // The complete set, not its difference from the defaults, so that resuming
                // rebuilds it as it was. Mappings changed during the suspension are lost on
                // resuming.
                suspendedMappings = mappings->createXml (false);
                const int commandKeys = juce::ModifierKeys::commandModifier | juce::ModifierKeys::ctrlModifier
                                        | juce::ModifierKeys::altModifier;
                for (int i = 0; i < commands.getNumCommands(); ++i)
                {
                    const auto id = commands.getCommandForIndex (i)->commandID;
                    // Shift alone still counts as plain: Shift+F5 goes, Ctrl+F5 stays. The loop
                    // runs over a returned copy of the keys, so removing them from the set doesn't
                    // disturb it.
                    for (const auto& key : mappings->getKeyPressesAssignedToCommand (id))
                        if ((key.getModifiers().getRawFlags() & commandKeys) == 0)
                            mappings->removeKeyPress (key);
                }
            }
            else
            {
                mappings->restoreFromXml (*suspendedMappings);
            }
            mappings->dispatchPendingMessages();
        }

        // Kept until the set is whole again, as it is both the source of the restore and the sign
        // of being suspended.
        if (! suspend)
            suspendedMappings.reset();
        commands.commandStatusChanged();
    }

    void KeyboardShortcuts::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        save();
    }
}
