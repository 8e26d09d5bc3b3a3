/*
 * Builds the pop-up menus and dialogs that save, load and delete the settings of one plug-in and
 * whole insert sets. Menu items and dialog answers arrive later, so their callbacks hold a weak
 * reference to the PluginUI and look the plug-in up again by slot before they touch it. Two maps
 * carry the names shown as ticked: settingsNames, keyed by plug-in instance, and insertSetNames,
 * keyed by a weak pointer to a chain. A load or save that succeeds records its name there, and a
 * delete clears it. Saving runs in two steps, the name dialog and then, for a name in use, a
 * question about replacing.
 */
#include "controls/plugins/PluginUI.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "platform/FileManager.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertSets.h"
#include "plugins/PluginPresets.h"
#include "controls/dialogs/Alerts.h"
#include "plugins/PluginNames.h"

namespace varn
{
    namespace
    {
        // The answer arrives after this function has returned, so `onDelete` has to check for
        // itself that whatever it captured is still there. Only button 0, the first one added,
        // deletes; any other result leaves everything as it is.
        void confirmDelete (const juce::String& title, std::function<void()> onDelete)
        {
            showAlert (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (title)
                           .withMessage (tr ("It's moved to the Trash."))
                           .withButton (tr ("Delete"))
                           .withButton (tr ("Cancel")),
                       [onDelete = std::move (onDelete)] (int button)
                       {
                           if (button == 0 && onDelete)
                               onDelete();
                       });
        }

        // Caps the programs listed in a menu: a plug-in that reports 1000 programs gets entries
        // for indices 0 to 511, and the rest aren't asked for their names.
        constexpr int maxProgramItems = 512;

        // The command table's "Save Insert Set..." command.
    }

    // Empty when there is no chain, the slot is empty or nothing was recorded. The name belongs to
    // the instance and not to the slot, so replacing the plug-in in a slot doesn't hand the old
    // name to the new one.
    juce::String PluginUI::getSettingsName (int slot)
    {
        auto* current = chain();
        auto* plugin = current != nullptr ? current->getPlugin (slot) : nullptr;
        if (plugin == nullptr)
            return {};
        const auto found = settingsNames.find (plugin);
        return found != settingsNames.end() ? found->second : juce::String();
    }

    // Prunes before it writes. The map's keys are bare pointers that don't keep an instance alive,
    // so each call drops the entries no living watched chain holds any more. An empty name is
    // stored like any other and reads back the same as no entry.
    void PluginUI::setSettingsName (int slot, const juce::String& name)
    {
        // Instances that left every watched chain are gone, or soon will be.
        for (auto it = settingsNames.begin(); it != settingsNames.end();)
        {
            // Becomes true at the first slot that holds the instance. The inner loop then stops,
            // and its `! held` condition keeps later chains from setting it back to false.
            bool held = false;
            for (const auto& weak : watchedChains)
                if (auto alive = weak.lock())
                    for (int i = 0; i < InsertChain::numSlots && ! held; ++i)
                        held = alive->getPlugin (i) == it->first;
            // Erasing from a map invalidates the iterator to the erased entry, so the loop goes on
            // from the one that `erase` returns.
            it = held ? std::next (it) : settingsNames.erase (it);
        }

        // Written after the pruning, so the new entry stays even if its chain isn't among the
        // watched ones. With an empty slot nothing is stored.
        auto* current = chain();
        if (auto* plugin = current != nullptr ? current->getPlugin (slot) : nullptr)
            settingsNames[plugin] = name;
    }

    // Turns flat names with slashes into nested submenus, in three passes: put each preset in its
    // folder's menu, sort the folders deepest first, then hang each folder in its parent.
    // "Drums/Kick/Tight" ends as the item "Tight" in "Kick" in "Drums".
    void PluginUI::addBuiltInPresets (juce::PopupMenu& load, int slot, const juce::StringArray& presets, const juce::String& current)
    {
        juce::WeakReference<PluginUI> weak (this);
        std::map<juce::String, juce::PopupMenu> folders;

        for (const auto& fullName : presets)
        {
            // For "Drums/Kick/Tight" `cut` is 10, so the folder is "Drums/Kick" and the item reads
            // "Tight". A name without a slash gives -1: it goes straight into `load`, and
            // substring (0) shows it whole.
            const auto cut = fullName.lastIndexOfChar ('/');
            auto& target = cut < 0 ? load : folders[fullName.substring (0, cut)];
            target.addItem (fullName.substring (cut + 1), true, fullName == current, [weak, slot, fullName]
            {
                if (weak == nullptr)
                    return;
                // The slot may have been emptied or refilled while the menu was open, so the
                // preset goes to whatever plug-in is there now. The name is recorded only once the
                // preset has loaded.
                if (auto* plugin = weak->chain() != nullptr ? weak->chain()->getPlugin (slot) : nullptr)
                    if (PluginPresets::loadBuiltIn (*plugin, fullName))
                        weak->setSettingsName (slot, fullName);
            });

            // Registers the folder and each folder above it, as one that holds nothing but other
            // folders has no preset of its own to create it. "Drums/Kick/Tight" adds "Drums/Kick"
            // and then "Drums". Without a slash in the name, jmax turns -1 into 0, the folder is
            // empty and the loop doesn't start.
            for (auto folder = fullName.substring (0, juce::jmax (0, cut)); folder.isNotEmpty();
                 folder = folder.substring (0, juce::jmax (0, folder.lastIndexOfChar ('/'))))
            {
                // Looking the key up is enough: a map's operator[] adds an empty menu when there
                // is none, and leaves an existing one alone.
                folders[folder];
                if (! folder.containsChar ('/'))
                    break;
            }
        }

        // The paths are copied out because the map's own order is alphabetical, which puts a
        // parent ahead of its children.
        juce::StringArray order;
        for (const auto& [path, menu] : folders)
            order.add (path);
        // addSubMenu takes the menu by value, so a folder must have all its children before it's
        // added to its parent; anything added afterwards would be lost. Hence the deepest go
        // first, and folders of equal depth go in natural order, "Bank 2" before "Bank 10".
        std::sort (order.begin(), order.end(), [] (const juce::String& a, const juce::String& b)
        {
            // The depth is the number of slashes: "Drums/Kick" has 10 characters and 9 without its
            // slash, so 1, and "Drums" has 0.
            const auto depthA = a.length() - a.removeCharacters ("/").length();
            const auto depthB = b.length() - b.removeCharacters ("/").length();
            if (depthA != depthB)
                return depthA > depthB;
            return a.compareNatural (b, false) < 0;
        });

        for (const auto& path : order)
        {
            const auto cut = path.lastIndexOfChar ('/');
            auto& parent = cut < 0 ? load : folders[path.substring (0, cut)];
            // The folder is ticked when the current preset lies somewhere inside it. The added
            // slash makes it match whole folder names: "Drum" isn't ticked for "Drums/Kick/Tight",
            // while "Drums" and "Drums/Kick" are.
            parent.addSubMenu (path.substring (cut + 1), folders[path], true, nullptr, current.startsWith (path + "/"));
        }
    }

    // Adds nothing for an empty slot. Otherwise the load submenu is filled in order with the
    // user's settings, the built-in presets and the plug-in's own programs, then the delete item.
    // All three sources tick or record through the one name kept for the instance.
    void PluginUI::addSettingsItems (juce::PopupMenu& menu, int slot)
    {
        auto* current = chain();
        auto* plugin = current != nullptr ? current->getPlugin (slot) : nullptr;
        if (plugin == nullptr)
            return;

        // Taken by value, so that the delete and folder items can still find the saved settings
        // after the plug-in itself has gone.
        const auto description = plugin->getPluginDescription();
        const auto userNames = PluginPresets::getNames (description);
        const auto name = getSettingsName (slot);
        juce::WeakReference<PluginUI> weak (this);

        menu.addItem (tr ("Save Settings..."), [weak, slot]
        {
            if (weak != nullptr)
                weak->saveSettings (slot);
        });

        juce::PopupMenu load;
        for (const auto& userName : userNames)
            load.addItem (userName, true, userName == name, [weak, slot, userName]
            {
                if (weak == nullptr)
                    return;
                if (auto* now = weak->chain() != nullptr ? weak->chain()->getPlugin (slot) : nullptr)
                    if (PluginPresets::load (*now, userName))
                        weak->setSettingsName (slot, userName);
            });

        // The separator is put in only when the user's own settings stand above it, so the menu
        // doesn't open with a line.
        if (const auto presets = PluginPresets::getBuiltInNames (description); ! presets.isEmpty())
        {
            if (load.getNumItems() > 0)
                load.addSeparator();
            addBuiltInPresets (load, slot, presets, name);
        }

        // A plug-in with a single program offers nothing to choose, so the submenu needs at least
        // two.
        if (const auto count = plugin->getNumPrograms(); count >= 2)
        {
            juce::PopupMenu programs;
            for (int p = 0; p < juce::jmin (count, maxProgramItems); ++p)
            {
                const auto programName = plugin->getProgramName (p);
                // Unnamed programs are left out, but `p` stays the plug-in's own index, so the
                // items after a gap still select the right program.
                if (programName.isEmpty())
                    continue;
                programs.addItem (programName, true, p == plugin->getCurrentProgram(), [weak, slot, p, programName]
                {
                    if (weak == nullptr)
                        return;
                    auto* now = weak->chain() != nullptr ? weak->chain()->getPlugin (slot) : nullptr;
                    // Another plug-in may be in the slot by now, with fewer programs than the one
                    // the menu was built from, so the index is checked again against the current
                    // one.
                    if (now == nullptr || p >= now->getNumPrograms())
                        return;
                    now->setCurrentProgram (p);
                    // Tells the processor's listeners that the program has changed, so that
                    // anything following it can catch up.
                    now->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
                    weak->setSettingsName (slot, programName);
                });
            }
            if (programs.getNumItems() > 0)
            {
                if (load.getNumItems() > 0)
                    load.addSeparator();
                load.addSubMenu (tr ("{0} Presets", PluginNames::of (*plugin)), programs);
            }
        }

        // Keeps a disabled line in the menu when all three sources came up empty. It also means
        // that the separator below has something above it.
        if (load.getNumItems() == 0)
            load.addItem (tr ("None saved yet"), false, false, nullptr);

        load.addSeparator();
        // Only settings from the user's own list can be deleted here, and only those the slot is
        // showing. If the slot's name isn't in that list, the item is there but disabled.
        if (userNames.contains (name))
            load.addItem (tr ("Delete {0}...", quoted (name)), [weak, slot, plugin, description, name]
            {
                confirmDelete (tr ("Delete the Settings {0}?", quoted (name)), [weak, slot, plugin, description, name]
                {
                    // Works from the description and the name alone, so the settings are deleted
                    // even if the plug-in left the slot while the question was open.
                    if (! PluginPresets::remove (description, name))
                    {
                        showError (tr ("Couldn't Delete the Settings"), tr ("Varn couldn't delete the settings {0}.", quoted (name)));
                        return;
                    }
                    // The captured `plugin` is only compared, never used through its pointer, as
                    // it may be gone by now. The name is cleared only if the same instance still
                    // shows the deleted settings; had others been loaded meanwhile, their name
                    // stays.
                    if (weak != nullptr && weak->chain() != nullptr && weak->chain()->getPlugin (slot) == plugin
                        && weak->getSettingsName (slot) == name)
                        weak->setSettingsName (slot, {});
                });
            });
        else
            load.addItem (tr ("Delete Settings..."), false, false, nullptr);

        menu.addSubMenu (tr ("Load Settings"), load, true);

        if (dynamic_cast<BuiltInPlugin*> (plugin) != nullptr)
            menu.addItem (tr ("Reset to Defaults"), [weak, slot]
            {
                if (weak == nullptr)
                    return;
                // One cast covers every case: an empty slot gives null, and so does a plug-in of
                // another kind that has taken the slot since the menu was built.
                if (auto* effect = dynamic_cast<BuiltInPlugin*> (weak->chain() != nullptr ? weak->chain()->getPlugin (slot) : nullptr))
                {
                    effect->resetToDefaults();
                    weak->setSettingsName (slot, {});
                }
            });

        menu.addItem (tr ("Show Saved Settings"), ! userNames.isEmpty(), false, [description]
        {
            showInFileManager (PluginPresets::getFolder (description));
        });
    }

    // Returns while the dialog is still open; the work is done in the callback. The dialog is
    // created with `new` and deleted by JUCE when it's dismissed, because of the final `true` to
    // enterModalState.
    void PluginUI::saveSettings (int slot)
    {
        auto* current = chain();
        auto* plugin = current != nullptr ? current->getPlugin (slot) : nullptr;
        if (plugin == nullptr)
            return;

        auto* dialog = new juce::AlertWindow (tr ("Save Settings"), tr ("Save {0}'s settings as:", PluginNames::of (*plugin)),
                                              juce::MessageBoxIconType::NoIcon);
        dialog->addTextEditor ("name", getSettingsName (slot), tr ("Name"));
        dialog->addButton (tr ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        dialog->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

        juce::WeakReference<PluginUI> weak (this);
        juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
        const auto description = plugin->getPluginDescription();
        // The bare `plugin` pointer may be used only while this is true. It's asked again after
        // each dialog, as the user can remove the plug-in while either one is open.
        auto stillThere = [weak, slot, plugin]
        {
            return weak != nullptr && weak->chain() != nullptr && weak->chain()->getPlugin (slot) == plugin;
        };

        dialog->enterModalState (true, juce::ModalCallbackFunction::create ([weak, slot, plugin, safeDialog, description, stillThere] (int result)
        {
            // 1 is the Save button's return value and Cancel's is 0. The `weak` pointer isn't
            // checked separately here, since stillThere() covers it.
            if (result != 1 || safeDialog == nullptr || ! stillThere())
                return;

            // Trimmed before it's compared or saved, so " Warm " and "Warm" are the same settings.
            // A name of nothing but spaces ends here without saving.
            const auto name = safeDialog->getTextEditorContents ("name").trim();
            if (name.isEmpty())
                return;

            if (! PluginPresets::getNames (description).contains (name))
            {
                weak->saveSettingsNow (slot, plugin, name);
                return;
            }

            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, tr ("Replace {0}?", quoted (name)),
                                                tr ("There are saved settings with that name already."),
                                                tr ("Replace"), tr ("Cancel"), nullptr,
                                                juce::ModalCallbackFunction::create ([weak, slot, plugin, name, stillThere] (int replace)
                                                {
                                                    // The question about replacing has been open since
                                                    // the last check, so the plug-in is checked once
                                                    // more.
                                                    if (replace == 1 && stillThere())
                                                        weak->saveSettingsNow (slot, plugin, name);
                                                }));
        }), true);

        if (auto* editor = dialog->getTextEditor ("name"))
            editor->grabKeyboardFocus();
    }

    // The caller must have made sure that `plugin` is still in `slot`, as it's used right away.
    // The slot takes the new name only if the save succeeds; otherwise the old name stays and the
    // text left in `error` is shown.
    void PluginUI::saveSettingsNow (int slot, juce::AudioPluginInstance* plugin, const juce::String& name)
    {
        juce::String error;
        if (PluginPresets::save (*plugin, name, error))
        {
            setSettingsName (slot, name);
            return;
        }
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, tr ("Couldn't Save the Settings"), error);
    }

    //==============================================================================
    juce::String PluginUI::getInsertSetName()
    {
        // The names are held with weak pointers, so an entry whose chain is gone fails to lock and
        // is passed over.
        auto* current = chain();
        for (const auto& [weakChain, name] : insertSetNames)
            if (auto alive = weakChain.lock(); alive != nullptr && alive.get() == current)
                return name;
        return {};
    }

    // Replaces rather than adds: the target's old entry goes first, along with those of chains
    // that no longer exist, which keeps one entry for a chain at most.
    void PluginUI::setInsertSetName (const InsertChain& target, const juce::String& name)
    {
        insertSetNames.erase (std::remove_if (insertSetNames.begin(), insertSetNames.end(), [&target] (const auto& pair)
        {
            auto alive = pair.first.lock();
            return alive == nullptr || alive.get() == &target;
        }), insertSetNames.end());

        // A weak pointer can only be made from the shared one, and that's at hand just for the
        // current inserts. For any other target the call does no more than drop its old name.
        if (auto current = context.getInsertsPtr(); current.get() == &target)
            insertSetNames.emplace_back (current, name);
    }

    void PluginUI::addInsertSetItems (juce::PopupMenu& menu)
    {
        const auto names = InsertSets::getNames();
        const auto current = getInsertSetName();
        juce::WeakReference<PluginUI> weak (this);

        juce::PopupMenu sets;
        for (const auto& name : names)
            sets.addItem (name, true, name == current, [weak, name]
            {
                if (weak != nullptr)
                    weak->loadInsertSet (name);
            });
        if (names.isEmpty())
            sets.addItem (tr ("None saved yet"), false, false, nullptr);

        sets.addSeparator();
        sets.addItem (tr ("Show Insert Sets Folder"), []
        {
            const auto folder = InsertSets::getFolder();
            // The folder may not exist before a first set is saved, and it has to be there for the
            // file manager to show it.
            folder.createDirectory();
            showInFileManager (folder);
        });

        if (names.contains (current))
            sets.addItem (tr ("Delete {0}...", quoted (current)), [weak, current]
            {
                confirmDelete (tr ("Delete the Insert Set {0}?", quoted (current)), [weak, current]
                {
                    if (! InsertSets::remove (current))
                    {
                        showError (tr ("Couldn't Delete the Insert Set"), tr ("Varn couldn't delete the insert set {0}.", quoted (current)));
                        return;
                    }
                    // More than one chain may carry the deleted set's name, so all of them are
                    // cleared. The entries stay with an empty name, which reads as having no set.
                    if (weak != nullptr)
                        for (auto& pair : weak->insertSetNames)
                            if (pair.second == current)
                                pair.second.clear();
                });
            });
        else
            sets.addItem (tr ("Delete Insert Set..."), false, false, nullptr);

        menu.addSubMenu (tr ("Load Insert Set"), sets, true);
        // Added as a command, so that its text, shortcut and enabled state come from the command
        // manager and match those elsewhere.
        menu.addCommandItem (&context.commandManager, CommandIds::saveInsertSet);
    }

    void PluginUI::saveInsertSet()
    {
        auto* from = chain();
        // Without a chain or any inserts no dialog opens.
        if (from == nullptr || ! from->hasAnyInserts())
            return;

        auto* dialog = new juce::AlertWindow (tr ("Save Insert Set"), tr ("Save these inserts, with their settings, as:"),
                                              juce::MessageBoxIconType::NoIcon);
        dialog->addTextEditor ("name", {}, tr ("Name"));
        dialog->addButton (tr ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        dialog->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

        juce::WeakReference<PluginUI> weak (this);
        juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
        dialog->enterModalState (true, juce::ModalCallbackFunction::create ([weak, from, safeDialog] (int result)
        {
            // `from` is compared with the present chain before it's used. If the user moved on to
            // another chain while the dialog was open, nothing is saved, since the dialog spoke of
            // "these inserts".
            if (result != 1 || weak == nullptr || safeDialog == nullptr || weak->chain() != from)
                return;

            const auto name = safeDialog->getTextEditorContents ("name").trim();
            if (name.isEmpty())
                return;

            // Read once the user has pressed Save, so changes made while the dialog was open are
            // included. Both values are then passed along, and the question about replacing
            // doesn't read the chain again.
            const auto setup = from->getSetup();
            const auto windows = weak->getEditorWindows();
            if (! InsertSets::getNames().contains (name))
            {
                weak->saveInsertSetNow (from, setup, windows, name);
                return;
            }

            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, tr ("Replace {0}?", quoted (name)),
                                                tr ("There's an insert set with that name already."),
                                                tr ("Replace"), tr ("Cancel"), nullptr,
                                                juce::ModalCallbackFunction::create ([weak, from, setup, windows, name] (int replace)
                                                {
                                                    // The chain isn't checked here, as what is to be
                                                    // saved is already in `setup` and `windows`. The set
                                                    // is written even if another chain has become
                                                    // current.
                                                    if (replace == 1 && weak != nullptr)
                                                        weak->saveInsertSetNow (from, setup, windows, name);
                                                }));
        }), true);

        if (auto* editor = dialog->getTextEditor ("name"))
            editor->grabKeyboardFocus();
    }

    void PluginUI::saveInsertSetNow (InsertChain* from, const juce::var& setup, const juce::var& windows, const juce::String& name)
    {
        juce::String error;
        if (InsertSets::save (setup, name, error, windows))
        {
            // `from` may point to a chain that has gone, so it's used only when it proves to be
            // the current one. Otherwise the set is saved but no chain takes its name.
            if (chain() == from)
                setInsertSetName (*from, name);
            return;
        }
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, tr ("Couldn't Save the Insert Set"), error);
    }

    // Everything that can fail on reading is checked first, so an unreadable set leaves the
    // present inserts alone. After that all slots are emptied, and loadInserts is given the setup
    // to fill them from.
    void PluginUI::loadInsertSet (const juce::String& name)
    {
        const auto setup = InsertChain::normaliseSetup (InsertSets::load (name));
        auto target = currentChain();
        if (setup.isVoid() || target == nullptr)
        {
            showError (tr ("Couldn't Load the Insert Set"), tr ("Varn couldn't read the insert set {0}.", quoted (name)));
            return;
        }

        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
            target->setPlugin (slot, nullptr);
        // The setup is an array with one element for each slot, and the bypass for all of them
        // sits in one more after those. A shorter array has no such element and turns the bypass
        // off.
        target->setBypassAll (setup.size() > InsertChain::numSlots && (bool) setup[InsertChain::numSlots]["bypassAll"]);
        setInsertSetName (*target, name);

        const auto windows = InsertSets::loadWindows (name);
        juce::WeakReference<PluginUI> weak (this);
        // The editor windows belong to plug-ins that aren't in the slots yet, so their restoring
        // is handed to loadInserts as `onDone`. A set saved without windows leaves it empty.
        std::function<void()> onDone;
        if (! windows.isVoid())
            onDone = [weak, windows]
            {
                if (weak != nullptr)
                    weak->setEditorWindows (windows);
            };

        loadInserts (target, setup, InsertSets::getFolder().getChildFile (name), false, std::move (onDone));
    }

}
