/*
 * Checks that keyboard shortcuts survive a restart, stay with their process when the list of
 * processes changes, and can be suspended while plain keys are needed elsewhere. Each test builds
 * a registry, a command manager filled from it and a KeyboardShortcuts over both, then calls
 * restore() to apply what the settings hold. A process command's number is its position in the
 * registry, so the number alone can't identify a process between runs. Changes to the mappings
 * reach the settings through a change message, which the tests deliver by hand.
 */
#include "app/KeyboardShortcuts.h"

#include "app/CommandTable.h"
#include "processing/ProcessRegistry.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Just enough of a process to be listed: the tests use its id and title, and render() does
        // no work.
        class NamedProcess final : public AudioProcess
        {
        public:
            explicit NamedProcess (const juce::String& id) : info (ProcessInfo::builtIn (id, id + " Process", "Effects")) {}
            const ProcessInfo& getInfo() const override { return info; }
            bool render (const EditList&, const juce::NamedValueSet&, WorkspaceWriter&, const ProgressCallback&) override
            {
                return false;
            }

        private:
            ProcessInfo info;
        };

        // The order of the ids matters: the process at index i gets the command
        // CommandIds::firstProcess + i.
        ProcessRegistry registryOf (const juce::StringArray& ids)
        {
            ProcessRegistry registry;
            for (const auto& id : ids)
                registry.add ([id] { return std::unique_ptr<AudioProcess> (std::make_unique<NamedProcess> (id)); });
            return registry;
        }

        /** A command manager with a few document commands, as their rows give them, and one
            command per process. */
        struct Commands
        {
            // Registering a command also gives it its default keys in the manager's mapping set. A
            // semicolon separates alternative keys, so "Backspace;Delete" gives two. Process
            // commands get no default keys, so a key found on one was added by the test or
            // restored from the settings.
            explicit Commands (const ProcessRegistry& registry)
            {
                struct Row { int id; const char* name; const char* keys; const char* category; };
                const Row rows[] = {
                    { CommandIds::deleteSelection, "Delete", "Backspace;Delete", "Edit" },
                    { CommandIds::playPause, "Play/Pause", "Space", "Audio" },
                    { CommandIds::undo, "Undo", "Cmd+Z", "Edit" },
                    { CommandIds::goToSelectionStart, "Selection Start", "Left", "Go To" },
                    { CommandIds::goToSelectionEnd, "Selection End", "Right", "Go To" },
                    { CommandIds::zoomToSampleStart, "Zoom to Sample (Start)", "Shift+Left", "Action" },
                    { CommandIds::increaseVerticalZoom, "Increase Vertical Zoom", "Option+Up;Ctrl+Up", "Action" },
                    { CommandIds::fitSelection, "Fit Selection", "Cmd+Shift+]", "Action" },
                    { CommandIds::zoomOutAll, "Zoom Out All the Way", "Cmd+Shift+[", "Action" },
                };
                for (const auto& row : rows)
                {
                    juce::ApplicationCommandInfo info (row.id);
                    describeCommand (row.id, row.name, row.keys, row.category, info);
                    manager.registerCommand (info);
                }
                for (size_t i = 0; i < registry.getDescriptions().size(); ++i)
                {
                    juce::ApplicationCommandInfo info (CommandIds::firstProcess + (int) i);
                    info.setInfo (registry.getDescriptions()[i].title, registry.getDescriptions()[i].title, "DSP", 0);
                    manager.registerCommand (info);
                }
            }

            juce::Array<juce::KeyPress> keysOf (int id) { return manager.getKeyMappings()->getKeyPressesAssignedToCommand (id); }

            juce::ApplicationCommandManager manager;
        };

        // None of the rows above uses Cmd+K, so assigning it takes no key from another command.
        // The text character 0 matches any other when key presses are compared.
        const juce::KeyPress cmdK ('k', juce::ModifierKeys::commandModifier, 0);
    }

    TEST (KeyboardShortcuts, AProcessShortcutFollowsItsProcessToANewPosition)
    {
        // Outlives the command managers below and so stands in for the settings file between runs.
        juce::PropertySet settings;
        {
            const auto before = registryOf ({ "P0", "P1", "P2", "P3", "P4", "MOVE", "P6", "P7" });
            Commands commands (before);
            KeyboardShortcuts shortcuts (commands.manager, before, settings);
            shortcuts.restore();

            commands.manager.getKeyMappings()->addKeyPress (CommandIds::firstProcess + 5, cmdK);
            // The mapping set posts its change message for later. No message loop runs here, so
            // without this call the block would end before anything was saved.
            commands.manager.getKeyMappings()->dispatchPendingMessages(); // the listener saves
        }

        const auto saved = settings.getValue (KeyboardShortcuts::settingsKey);
        EXPECT_TRUE (saved.contains ("process=\"MOVE\"")) << saved;
        EXPECT_FALSE (saved.containsChar ('\n')) << "one line";

        // MOVE goes from index 5 to index 7, and index 5 now holds P6. A shortcut saved by number
        // would therefore turn up on P6, which the second check below rules out.
        const auto after = registryOf ({ "P0", "P1", "P2", "P3", "P4", "P6", "P7", "MOVE" });
        Commands commands (after);
        KeyboardShortcuts shortcuts (commands.manager, after, settings);
        shortcuts.restore();
        EXPECT_TRUE (commands.keysOf (CommandIds::firstProcess + 7).contains (cmdK));
        EXPECT_TRUE (commands.keysOf (CommandIds::firstProcess + 5).isEmpty());
        EXPECT_EQ (settings.getValue (KeyboardShortcuts::settingsKey), saved) << "restoring saves nothing new";

        // MOVE is no longer registered, so its saved shortcut has no command to go to and must not
        // land on one of the two that remain.
        const auto gone = registryOf ({ "P0", "P1" });
        Commands without (gone);
        KeyboardShortcuts third (without.manager, gone, settings);
        third.restore();
        for (const int id : { (int) CommandIds::firstProcess, (int) CommandIds::firstProcess + 1 })
            EXPECT_TRUE (without.keysOf (id).isEmpty()) << "a shortcut of a vanished process goes nowhere";
    }

    TEST (KeyboardShortcuts, UnparsableSettingsKeepTheDefaults)
    {
        const auto registry = registryOf ({ "P0" });
        // No text, XML that is cut off and text that is no XML at all. In each case restore() must
        // leave the keys from registration: one for Undo and two for Delete.
        for (const auto* text : { "", "<KEYMAPPINGS", "not xml at all" })
        {
            juce::PropertySet settings;
            settings.setValue (KeyboardShortcuts::settingsKey, text);
            Commands commands (registry);
            KeyboardShortcuts shortcuts (commands.manager, registry, settings);
            shortcuts.restore();
            EXPECT_EQ (commands.keysOf (CommandIds::undo).size(), 1) << text;
            EXPECT_EQ (commands.keysOf (CommandIds::deleteSelection).size(), 2) << text;
        }
    }

    TEST (KeyboardShortcuts, SuspendingTakesPlainKeysAwaySavesNothingAndGivesThemBack)
    {
        const auto registry = registryOf ({ "P0" });
        juce::PropertySet settings;
        Commands commands (registry);
        KeyboardShortcuts shortcuts (commands.manager, registry, settings);
        shortcuts.restore();
        // A shortcut of the user's own puts a value into the settings, so the later checks have
        // something to compare with.
        commands.manager.getKeyMappings()->addKeyPress (CommandIds::firstProcess, cmdK);
        commands.manager.getKeyMappings()->dispatchPendingMessages();
        const auto saved = settings.getValue (KeyboardShortcuts::settingsKey);
        // With nothing saved, the comparisons below would match empty text with empty text and
        // prove nothing.
        ASSERT_TRUE (saved.isNotEmpty());

        // Passing false writes every mapping and not just the differences from the defaults, so
        // comparing this text covers all commands at once.
        const auto everything = commands.manager.getKeyMappings()->createXml (false)->toString();
        shortcuts.setPlainShortcutsSuspended (true);
        EXPECT_TRUE (shortcuts.arePlainShortcutsSuspended());
        // Shift alone doesn't make a key a command key, so Shift+Left is taken away along with
        // Space, Delete and the arrows.
        for (const int id : { (int) CommandIds::playPause, (int) CommandIds::deleteSelection, (int) CommandIds::goToSelectionStart,
                              (int) CommandIds::goToSelectionEnd, (int) CommandIds::zoomToSampleStart })
            EXPECT_TRUE (commands.keysOf (id).isEmpty()) << juce::String::toHexString (id) << ": plain and Shift keys go";
        EXPECT_EQ (commands.keysOf (CommandIds::undo).size(), 1) << "Cmd keys stay";
        EXPECT_EQ (commands.keysOf (CommandIds::increaseVerticalZoom).size(), 2) << "Alt and Ctrl keys stay";
        EXPECT_TRUE (commands.keysOf (CommandIds::firstProcess).contains (cmdK));

        const auto whileSuspended = commands.manager.getKeyMappings()->createXml (false)->toString();
        // Suspending doesn't nest: the two calls with true are undone by the single call with
        // false below. The second must therefore leave the remembered keys as they are.
        shortcuts.setPlainShortcutsSuspended (true);
        EXPECT_EQ (commands.manager.getKeyMappings()->createXml (false)->toString(), whileSuspended)
            << "suspending twice changes nothing";
        // A save at this point would otherwise store the reduced set, and the plain keys would be
        // missing in the next run.
        shortcuts.save();
        EXPECT_EQ (settings.getValue (KeyboardShortcuts::settingsKey), saved) << "nothing saved while suspended";

        shortcuts.setPlainShortcutsSuspended (false);
        EXPECT_FALSE (shortcuts.arePlainShortcutsSuspended());
        // Comparing the text also checks the order of the mappings, and that a command with two
        // keys gets both back.
        EXPECT_EQ (commands.manager.getKeyMappings()->createXml (false)->toString(), everything);
        EXPECT_EQ (settings.getValue (KeyboardShortcuts::settingsKey), saved);
    }

    TEST (KeyboardShortcuts, ShiftedSymbolKeysFindTheShortcutsAsWritten)
    {
        // X11 reports Ctrl+Shift+] as the shifted symbol with Ctrl and Shift held.
        const auto ctrlShift = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;
        const auto registry = registryOf ({});
        Commands commands (registry);
        const auto& mappings = *commands.manager.getKeyMappings();

        // An expected value of 0 means that no command was found.
        struct Case { juce::KeyPress typed; juce::CommandID expected; };
        // The rows write these shortcuts as Cmd+Shift+] and Cmd+Shift+[. The typed '}' is turned
        // back into ']' with Shift still held, and then matches. Without Shift the symbol is left
        // as it is and finds nothing.
        const Case cases[] = {
            { juce::KeyPress ('}', ctrlShift, 0), CommandIds::fitSelection },
            { juce::KeyPress ('{', ctrlShift, 0), CommandIds::zoomOutAll },
            { juce::KeyPress (']', ctrlShift, 0), CommandIds::fitSelection },   // as some layouts report it
            { juce::KeyPress ('}', juce::ModifierKeys::commandModifier, 0), 0 }, // no Shift: not the same key
        };

        for (const auto& c : cases)
            EXPECT_EQ (KeyboardShortcuts::findCommand (mappings, c.typed), c.expected) << c.typed.getTextDescription();

        EXPECT_EQ (KeyboardShortcuts::withUnshiftedSymbol (juce::KeyPress ('?', juce::ModifierKeys::shiftModifier, 0)).getKeyCode(), '/');
        // Letters have no separate shifted symbol to undo, so the key code stays the same.
        EXPECT_EQ (KeyboardShortcuts::withUnshiftedSymbol (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 0)).getKeyCode(), 'a');
    }
}
