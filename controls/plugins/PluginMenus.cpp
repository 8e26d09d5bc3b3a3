// The plug-in menus of the plug-in UI and the loading of a chosen plug-in into a slot.
#include "controls/plugins/PluginUI.h"
#include "controls/plugins/BackgroundScan.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/UsageStats.h"
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginCatalog.h"
#include "controls/plugins/PluginBrowser.h"
#include "controls/dialogs/Alerts.h"
#include "plugins/PluginNames.h"

namespace varn
{
    namespace
    {
        // Changes only the label. Grouping and lookups go on comparing the raw pluginFormatName,
        // so "AudioUnit" must not be replaced in the descriptions themselves.
        juce::String shownFormat (const juce::String& format)
        {
            return format == "AudioUnit" ? juce::String ("Audio Units") : format;
        }

        // With no chain in force stereo is assumed, so the choice between the channel versions of
        // a plug-in still has a count to go by.
        int channelsOf (InsertChain* chain) { return chain != nullptr ? chain->getNumChannels() : 2; }
    }

    // Returns the cached menu data and rebuilds it only when the known list or the grouping option
    // has changed. The reference is to the member pluginMenus, whose contents the next rebuild
    // replaces. Entries share their own copies of the descriptions, so they don't depend on the
    // known list staying as it is.
    const PluginUI::PluginMenus& PluginUI::getPluginMenus()
    {
        const bool byCategory = context.options.pluginsByCategory;
        // changeListenerCallback raises listChanges on each change of the known list, which makes
        // the version stored here stale.
        if (pluginMenus.listVersion == listChanges && pluginMenus.byCategory == byCategory)
            return pluginMenus;

        PluginMenus built;
        built.listVersion = listChanges;
        built.byCategory = byCategory;

        auto types = context.knownPluginList.getTypes();
        // Counted before instruments are dropped: a list holding nothing but instruments gives no
        // entries, yet doesn't count as never scanned.
        built.numKnown = types.size();
        // Sorted by maker, then by name, both ignoring case. addEffects relies on each maker's
        // plug-ins standing together. Being stable, the sort leaves equal names in the list's
        // order.
        std::stable_sort (types.begin(), types.end(), [] (const auto& a, const auto& b)
        {
            if (const int maker = a.manufacturerName.compareIgnoreCase (b.manufacturerName); maker != 0)
                return maker < 0;
            return a.name.compareIgnoreCase (b.name) < 0;
        });

        std::vector<std::shared_ptr<const juce::PluginDescription>> kept;
        juce::Array<juce::PluginDescription> keptDescriptions;
        for (const auto& type : types)
        {
            // Skipped before any collection is filled, so an instrument can be found neither in
            // the entries nor under a favourite's key.
            if (type.isInstrument)
                continue;
            // One copy is shared by kept, byKey and the entries. keptDescriptions holds plain
            // values besides, because getCategory takes such an array.
            auto shared = std::make_shared<const juce::PluginDescription> (type);
            kept.push_back (shared);
            keptDescriptions.add (type);
            // Several descriptions can share a key, and a favourite later gathers all of them to
            // choose one.
            built.byKey[PluginLibrary::getKey (type)].push_back (shared);
        }

        if (byCategory)
        {
            // Has to cover each value getCategory can return, since the result indexes the vector
            // without a check: 12 allows 0 to 11.
            constexpr int numCategories = 12;
            std::vector<std::vector<std::shared_ptr<const juce::PluginDescription>>> categories (numCategories);
            for (const auto& description : kept)
                categories[(size_t) PluginCatalog::getCategory (*description, keptDescriptions)].push_back (description);

            for (int category = 0; category < numCategories; ++category)
            {
                auto& members = categories[(size_t) category];
                // The natural order compares digits as numbers, so "Reverb 2" comes before "Reverb
                // 10".
                std::stable_sort (members.begin(), members.end(), [] (const auto& a, const auto& b)
                                  { return a->name.compareNatural (b->name, false) < 0; });
                // Names are counted within one category, ignoring case. "Echo" in two formats
                // counts 2 and both entries get their format, as in "Echo (VST3)" and "Echo (Audio
                // Units)"; a name that occurs once stays plain.
                std::map<juce::String, int> counts;
                for (const auto& d : members)
                    ++counts[d->name.toLowerCase()];
                const auto group = tr (PluginCatalog::getName ((PluginCatalog::Category) category));
                for (const auto& d : members)
                {
                    auto name = d->name;
                    if (counts[name.toLowerCase()] > 1)
                        name << " (" << shownFormat (d->pluginFormatName) << ")";
                    // The subgroup is left empty, which makes addEffects put the item directly
                    // into the category's menu.
                    built.entries.push_back ({ group, {}, name, d });
                }
            }
        }
        else
        {
            // Formats come in the order of their first appearance in the sorted list.
            juce::StringArray formats;
            for (const auto& d : kept)
                formats.addIfNotAlreadyThere (d->pluginFormatName);
            // Going through the whole list once for each format puts a format's entries in one run
            // and keeps the maker order inside it. addEffects closes a submenu as soon as the
            // group changes, so a scattered format would show up as several submenus.
            for (const auto& format : formats)
                for (const auto& d : kept)
                    if (d->pluginFormatName == format)
                        built.entries.push_back ({ shownFormat (format),
                                                   d->manufacturerName.isNotEmpty() ? d->manufacturerName : tr ("(Unknown)"),
                                                   d->name, d });
        }

        pluginMenus = std::move (built);
        return pluginMenus;
    }

    // Adds the built-in effects, the favourites, the recently used, the grouped submenus and, with
    // an empty list, a scan item, in that order. The item matching current is ticked, and a choice
    // from any of the sections goes through the same handler to onChosen.
    void PluginUI::addEffects (juce::PopupMenu& menu, const juce::PluginDescription& current,
                               std::function<void (const juce::PluginDescription&)> onChosen)
    {
        // Each menu item holds a pointer to this one handler instead of its own copy of onChosen.
        // The handler runs long after this method has returned, so it tests the weak reference
        // before it touches any member.
        auto chosen = std::make_shared<std::function<void (const juce::PluginDescription&)>> (
            [this, weak = juce::WeakReference<PluginUI> (this), onChosen] (const juce::PluginDescription& description)
            {
                if (weak == nullptr)
                    return;
                // The list is read again at the moment of choice, so additions made since the menu
                // was built are kept. It is stored before onChosen runs, so a plug-in that then
                // fails to load is listed as recent too.
                auto& settings = context.getSettings();
                auto recent = PluginCatalog::RecentPlugins::fromString (settings.getValue ("recentPlugins"));
                recent.add (description.createIdentifierString());
                settings.setValue ("recentPlugins", recent.toString());
                if (onChosen)
                    onChosen (description);
            });

        // A description without a name stands for no current plug-in and ticks nothing. The chosen
        // description is captured by value, because the ones passed in are often locals of the
        // loops below.
        const auto addItem = [&] (juce::PopupMenu& target, const juce::String& text, const juce::PluginDescription& description)
        {
            target.addItem (text, true, current.name.isNotEmpty() && current.isDuplicateOf (description),
                            [chosen, description] { (*chosen) (description); });
        };

        // Filled in the same pass as the main menu and attached afterwards, since a submenu is
        // handed over by value and has to be complete by then.
        juce::PopupMenu mda;
        for (const auto& identifier : BuiltInPlugin::getIdentifiers())
        {
            const auto description = BuiltInPlugin::describe (identifier);
            addItem (description.manufacturerName == "mda" ? mda : menu, identifier, description);
        }
        // The submenu is ticked when the current plug-in is inside it. The format is tested too,
        // so a hosted plug-in by the same maker doesn't tick it.
        if (mda.getNumItems() > 0)
            menu.addSubMenu ("mda", mda, true, nullptr, current.manufacturerName == "mda" && current.pluginFormatName == "Varn");
        menu.addSeparator();

        const auto& menus = getPluginMenus();
        const int channels = channelsOf (chain());
        const auto preferred = PluginBrowser::getPreferredFormat (context);

        bool favouriteShown = false;
        for (const auto& key : PluginBrowser::getFavorites (context))
        {
            // Collects the versions of one favourite, built-in and scanned, that share its key, so
            // that it appears as a single item.
            PluginLibrary::Entry entry;
            entry.key = key;
            for (const auto& identifier : BuiltInPlugin::getIdentifiers())
                if (const auto d = BuiltInPlugin::describe (identifier); PluginLibrary::getKey (d) == key)
                {
                    entry.name = d.name;
                    entry.descriptions.push_back (d);
                }
            if (const auto found = menus.byKey.find (key); found != menus.byKey.end())
                for (const auto& d : found->second)
                {
                    int version = 0;
                    // A built-in effect's name, set above, takes precedence; otherwise the first
                    // scanned version gives it. The version number that comes back isn't used
                    // here.
                    if (entry.name.isEmpty())
                        entry.name = PluginLibrary::splitChannelVersion (d->name, version);
                    entry.descriptions.push_back (*d);
                }
            // A favourite with no plug-in behind it at present is left out of the menu, but its
            // key isn't removed from the favourites.
            if (entry.descriptions.empty())
                continue;
            // The header waits for the first favourite that can be shown, so the section can't end
            // up as a header with nothing under it.
            if (! favouriteShown)
                menu.addSectionHeader (tr ("Favorites"));
            favouriteShown = true;
            // choose gets the preferred format and the chain's channel count, and the one
            // description it returns is both what is loaded and what the tick is compared with.
            addItem (menu, entry.name, entry.choose (preferred, channels));
        }

        bool recentShown = false;
        const auto recent = PluginCatalog::RecentPlugins::fromString (context.getSettings().getValue ("recentPlugins"));
        for (const auto& identifier : recent.identifiers)
        {
            // An identifier is looked for among the built-in effects first and in the known list
            // only after that. One found in neither is passed over and stays in the stored list.
            std::optional<juce::PluginDescription> found;
            for (const auto& builtIn : BuiltInPlugin::getIdentifiers())
                if (const auto d = BuiltInPlugin::describe (builtIn); d.createIdentifierString() == identifier)
                    found = d;
            if (! found)
                if (auto known = context.knownPluginList.getTypeForIdentifierString (identifier))
                    found = *known;
            if (! found)
                continue;
            if (! recentShown)
                menu.addSectionHeader (tr ("Recently Used"));
            recentShown = true;
            // A recent item stands for one exact format, so a hosted plug-in shows it, as in "Echo
            // (Audio Units)". Built-in effects show the name alone.
            const auto text = found->pluginFormatName == "Varn" ? found->name
                                                                : found->name + " (" + shownFormat (found->pluginFormatName) + ")";
            addItem (menu, text, *found);
        }
        menu.addSeparator();

        juce::PopupMenu all, groupMenu, subgroupMenu;
        juce::String group, subgroup;
        // Attaches the collected subgroup to its group and starts a new one. With nothing
        // collected it only clears, so it can be called at any change.
        const auto closeSubgroup = [&]
        {
            if (subgroupMenu.getNumItems() > 0)
                groupMenu.addSubMenu (subgroup, subgroupMenu);
            subgroupMenu = {};
        };
        // The open subgroup is closed first; otherwise its items would be missing from the group
        // as it is attached.
        const auto closeGroup = [&]
        {
            closeSubgroup();
            if (groupMenu.getNumItems() > 0)
                all.addSubMenu (group, groupMenu);
            groupMenu = {};
        };
        // Needs entries ordered by group and subgroup. For VST3/A, VST3/A, VST3/B, Audio Units/A
        // the third entry closes subgroup A, and the fourth closes B and then VST3. The first
        // entry closes an empty group, which adds nothing.
        for (const auto& entry : menus.entries)
        {
            if (entry.group != group)
            {
                closeGroup();
                group = entry.group;
                subgroup = entry.subgroup;
            }
            else if (! entry.subgroup.equalsIgnoreCase (subgroup))
            {
                // Makers are compared ignoring case, as in the sort, so "ACME" and "Acme" share
                // one submenu under the spelling met first.
                closeSubgroup();
                subgroup = entry.subgroup;
            }
            addItem (entry.subgroup.isNotEmpty() ? subgroupMenu : groupMenu, entry.name, *entry.description);
        }
        // The loop closes a group only when the next begins, so the last one is still open here.
        closeGroup();
        if (all.getNumItems() > 0)
            menu.addSubMenu (tr ("All Plug-Ins"), all);

        if (menus.numKnown == 0)
            menu.addItem (tr ("Scan for Plug-Ins..."), [weak = juce::WeakReference<PluginUI> (this)]
                          {
                              if (weak != nullptr)
                                  weak->showPluginManager();
                          });
    }

    // Returns an empty menu without a chain or for a slot out of range. The items act after this
    // method has returned, so they hold weak references and do nothing once their target is gone.
    juce::PopupMenu PluginUI::createInsertMenu (int slot)
    {
        juce::PopupMenu menu;
        auto* current = chain();
        if (current == nullptr || ! juce::isPositiveAndBelow (slot, InsertChain::numSlots))
            return menu;

        auto* plugin = current->getPlugin (slot);
        // The missing plug-in is shown ticked but disabled: it is what the slot holds, though it
        // can't be chosen. The text tells one left out by restoreInserts from one that isn't
        // installed.
        if (const auto missing = current->getMissingName (slot); missing.isNotEmpty())
        {
            menu.addItem (current->isLeftOut (slot) ? tr ("{0} (left out this time: Varn quit with it)", missing)
                                                    : tr ("{0} (missing: not installed)", missing),
                          false, true, nullptr);
            menu.addSeparator();
        }
        if (const auto channels = current->describeChannels (slot); channels.isNotEmpty())
        {
            menu.addItem (channels, false, false, nullptr);
            menu.addSeparator();
        }

        juce::WeakReference<PluginUI> weak (this);
        menu.addItem (tr ("Browse Plug-Ins..."), [weak, slot]
                      {
                          if (weak != nullptr)
                              weak->browseInsert (slot, getBrowserArea(), {});
                      });
        menu.addSeparator();
        // The bypass item holds the chain itself, so it acts on the chain the menu was built for.
        std::weak_ptr<InsertChain> weakChain = context.getInsertsPtr();
        menu.addItem (tr ("Bypass"), plugin != nullptr, current->isBypassed (slot), [weakChain, slot]
                      {
                          // Flips the state found at the moment of choice, which may have changed
                          // since the menu was built.
                          if (auto held = weakChain.lock())
                              held->setBypassed (slot, ! held->isBypassed (slot));
                      });
        menu.addItem (tr ("Show Editor"), plugin != nullptr, isEditorShowing (slot), [weak, slot]
                      {
                          if (weak != nullptr)
                              weak->toggleEditor (slot);
                      });
        menu.addSeparator();
        // A missing plug-in leaves a setup in the slot, so None isn't ticked then; choosing it
        // clears that setup along with the slot.
        menu.addItem (tr ("None"), true, plugin == nullptr && current->getSlotSetup (slot).isVoid(), [weak, slot]
                      {
                          if (weak != nullptr)
                              weak->removePlugin (slot);
                      });
        menu.addSeparator();
        // For an empty slot a blank description is passed, which leaves the effect items unticked.
        addEffects (menu, plugin != nullptr ? plugin->getPluginDescription() : juce::PluginDescription(),
                    [weak, slot] (const juce::PluginDescription& chosen)
                    {
                        if (weak != nullptr)
                            weak->loadPlugin (slot, chosen);
                    });
        if (plugin != nullptr)
        {
            menu.addSeparator();
            addSettingsItems (menu, slot);
        }
        menu.addSeparator();
        menu.addCommandItem (&context.commandManager, CommandIds::bypassAllInserts);
        return menu;
    }

    // Gives a 2 by 2 point for the browser to open at: the active window, else the primary
    // display, else a fixed place. A window at x 100 and 800 wide gives x 499, so the area
    // straddles its middle at 500.
    juce::Rectangle<int> PluginUI::getBrowserArea()
    {
        if (auto* window = juce::TopLevelWindow::getActiveTopLevelWindow())
        {
            const auto b = window->getScreenBounds();
            return { b.getX() + b.getWidth() / 2 - 1, b.getY() + 96, 2, 2 };
        }
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            const auto b = display->userArea.getSmallestIntegerContainer();
            // Centred across and 200 above the middle: a user area of 1920 by 1040 at the origin
            // gives x 959 and y 320.
            return { b.getX() + b.getWidth() / 2 - 1, b.getY() + b.getHeight() / 2 - 200, 2, 2 };
        }
        return { 399, 100, 2, 2 };
    }

    // Opens the browser for one slot. Slots count from 0 in the code and from 1 in the title, so
    // slot 0 is shown as Insert 1.
    void PluginUI::browseInsert (int slot, juce::Rectangle<int> area, const juce::String& searchText)
    {
        auto* current = chain();
        if (current == nullptr)
            return;
        juce::WeakReference<PluginUI> weak (this);
        PluginBrowser::Options options;
        options.title = tr ("Insert {0}", slot + 1);
        options.channels = current->getNumChannels();
        if (auto* plugin = current->getPlugin (slot))
            options.currentIdentifier = plugin->getPluginDescription().createIdentifierString();
        options.initialSearch = searchText;
        // Removal is offered for a loaded plug-in and also for a slot that only keeps the setup of
        // a missing one.
        if (current->getPlugin (slot) != nullptr || ! current->getSlotSetup (slot).isVoid())
            options.onRemove = [weak, slot]
            {
                if (weak != nullptr)
                    weak->removePlugin (slot);
            };
        PluginBrowser::show (context, area, options, [weak, slot] (const juce::PluginDescription& chosen)
                             {
                                 if (weak != nullptr)
                                     weak->loadPlugin (slot, chosen);
                             });
    }

    void PluginUI::quickInsert()
    {
        auto* current = chain();
        if (current == nullptr)
            return;
        int target = 0;
        // Going down from the last slot leaves the lowest free one in target: with 0 and 2 taken
        // it ends as 1. If none is free it stays 0, the first slot. A slot keeping a missing
        // plug-in's setup doesn't count as free.
        for (int slot = InsertChain::numSlots - 1; slot >= 0; --slot)
            if (current->getPlugin (slot) == nullptr && current->getSlotSetup (slot).isVoid())
                target = slot;

        PluginBrowser::Options options;
        options.title = tr ("Quick Insert");
        options.quick = true;
        options.channels = current->getNumChannels();
        options.slot = target;
        // One name is added for each slot, taken or not, so that an index into slotNames is the
        // slot number.
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
            options.slotNames.add (current->getPlugin (slot) != nullptr ? PluginNames::of (*current->getPlugin (slot))
                                                                         : current->getMissingName (slot));
        juce::WeakReference<PluginUI> weak (this);
        options.onChooseForSlot = [weak] (const juce::PluginDescription& chosen, int slot)
        {
            if (weak != nullptr)
                weak->loadPlugin (slot, chosen);
        };
        // The general callback is empty because the choice comes back through onChooseForSlot,
        // together with the slot.
        PluginBrowser::show (context, getBrowserArea(), options, {});
    }

    // The callback goes to the browser as it is, with no weak reference around it, so the caller
    // has to see to the lifetime of what it captures.
    void PluginUI::browseApply (std::function<void (const juce::PluginDescription&)> onChosen)
    {
        PluginBrowser::Options options;
        options.title = tr ("Apply Plug-In to the selection");
        options.verb = tr ("apply");
        options.channels = channelsOf (chain());
        PluginBrowser::show (context, getBrowserArea(), options, std::move (onChosen));
    }

    namespace
    {
        // A plug-in the user inserts is heard. With every insert bypassed (as a Bounce leaves
        // them), the inserts already there stay silent one by one and the bypass-all switch
        // goes off, so nothing rendered is heard twice and the new one is not silently off.
        void insertHeard (InsertChain& chain, int slot, std::unique_ptr<juce::AudioPluginInstance> plugin)
        {
            // The others are bypassed before the common switch goes off, so there is no moment at
            // which they sound. With plug-ins in slots 0 and 2 and a new one for 1, both get their
            // own bypass and only the new one is heard.
            if (chain.isBypassAll())
            {
                for (int other = 0; other < InsertChain::numSlots; ++other)
                    if (other != slot && chain.getPlugin (other) != nullptr)
                        chain.setBypassed (other, true);
                chain.setBypassAll (false);
            }
            chain.setPlugin (slot, std::move (plugin));
        }
    }

    // Puts a plug-in into a slot and opens its editor. Built-in effects are created on the spot;
    // others are created asynchronously, and the slot keeps its old plug-in until the new one has
    // arrived.
    void PluginUI::loadPlugin (int slot, const juce::PluginDescription& description)
    {
        auto inForce = context.getInsertsPtr();
        // Called for its effect: it brings shownChain and the editor windows in line with the
        // chain in force before a window is closed by slot number below.
        chain();
        if (inForce == nullptr || ! juce::isPositiveAndBelow (slot, InsertChain::numSlots))
            return;

        // Captures this directly, so the asynchronous path may call it only after its test of the
        // weak reference.
        const auto countUse = [this] (const juce::String& name)
        {
            if (context.usageStats != nullptr && context.options.sendUsageSummaries)
                context.usageStats->count (name, 1);
        };

        if (description.pluginFormatName == "Varn")
        {
            auto plugin = BuiltInPlugin::create (description.name);
            // Leaves before anything is dropped, so an unknown name costs the slot neither its
            // plug-in nor its automation.
            if (plugin == nullptr)
                return;
            // The order matters: forgetAutomation compares the new plug-in with the one still in
            // the slot, and the old editor has to close before the plug-in it shows is replaced.
            forgetAutomation (slot, &description);
            editorWindows[(size_t) slot].reset();
            insertHeard (*inForce, slot, std::move (plugin));
            countUse ("plug-in insert: " + description.name + " (Varn)");
            toggleEditor (slot);
            return;
        }

        // Used when no audio device is open.
        double rate = 44100.0;
        int size = 512;
        if (auto* device = context.deviceManager.getCurrentAudioDevice())
        {
            rate = device->getCurrentSampleRate();
            size = device->getCurrentBufferSizeSamples();
        }

        // The instance goes into the chain that was in force at the choice, and only while it
        // still is: a document switched to meanwhile keeps its own slot.
        std::weak_ptr<InsertChain> weakChain = inForce;
        juce::WeakReference<PluginUI> weak (this);
        context.formatManager.createPluginInstanceAsync (
            description, rate, size,
            [weak, weakChain, slot, description, rate, size, countUse] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                         const juce::String& error)
            {
                // Reported before the chain is tested, so the user hears of a failure even after
                // switching to another document.
                if (instance == nullptr)
                {
                    showError (tr ("Unable to Load Plug-In"),
                               tr ("Varn couldn't load {0}.\n\n{1}", quoted (description.name), error));
                    return;
                }
                auto held = weakChain.lock();
                // If the chain has gone or is no longer the one in force, the new instance is
                // dropped here with its unique_ptr.
                if (weak == nullptr || held == nullptr || held != weak->context.getInsertsPtr())
                    return;

                // Prepared with the same rate and block size it was created for, and before the
                // chain can process through it.
                instance->prepareToPlay (rate, size);
                weak->chain();
                weak->forgetAutomation (slot, &description);
                weak->editorWindows[(size_t) slot].reset();
                insertHeard (*held, slot, std::move (instance));
                countUse ("plug-in insert: " + description.name + " (" + description.pluginFormatName + ")");
                // The slot's window was reset above, so this opens a new one rather than hiding
                // one.
                weak->toggleEditor (slot);
            });
    }
}
