/*
 * Keeps the plug-in editor windows in step with the insert chain in force and restores saved
 * inserts into chains. Most of it turns on chain(), which notices a change of chain, remembers and
 * closes the old windows and begins to watch the new one; shownChain and editorWindows, indexed by
 * slot, hold that state. A restore goes from restoreInserts through loadInserts, whose creations
 * share one Restoring count, to watchFirstPlay, while restoreGuard marks the document until its
 * plug-ins have loaded and played. Work that finishes later holds weak references and tests them
 * first.
 */
#include "controls/plugins/PluginUI.h"
#include "document/XmlParser.h"
#include "controls/plugins/BackgroundScan.h"

#include "processing/analysis/Generator.h"
#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "platform/gui/FloatingPanel.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "plugins/BuiltInEffects.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertSets.h"
#include "controls/dialogs/Alerts.h"

#include <optional>

namespace varn
{
    namespace
    {
        /** The known list's own description of a saved one: same format and the same file or
            identifier, preferring the same plug-in inside a bundle of several. A setup names
            its plug-ins by path, so a file from elsewhere could otherwise load any library. */
        std::optional<juce::PluginDescription> findKnown (const juce::KnownPluginList& known, const juce::PluginDescription& saved)
        {
            // The fallback for an entry whose file matches but whose identity doesn't. For a file
            // holding A, B and C and a saved name B, A is taken first, B replaces it and C
            // doesn't; an exact match returns at once.
            std::optional<juce::PluginDescription> sameFile;
            for (const auto& type : known.getTypes())
            {
                if (type.pluginFormatName != saved.pluginFormatName || type.fileOrIdentifier != saved.fileOrIdentifier)
                    continue;
                if (type.isDuplicateOf (saved))
                    return type;
                if (! sameFile.has_value() || type.name == saved.name)
                    sameFile = type;
            }
            return sameFile;
        }

        //==============================================================================
        /** One loadInserts call, shared by the call and every creation still pending. */
        struct Restoring
        {
            // Starts at 1 for the loadInserts call itself, so a built-in effect that completes at
            // once can't bring it to 0 while the loop still runs. Two such effects take it 1, 2,
            // 1, 2, 1, and the closing call brings 0.
            int pending = 1;
            juce::StringArray missing;
            juce::String name;
            juce::File file;
            bool notifyRestored = false;
            // Weak, so that a slow creation doesn't keep a closed document's chain alive.
            std::weak_ptr<InsertChain> chain;
            std::shared_ptr<PluginRestoreGuard> guard;
            std::function<void (std::shared_ptr<InsertChain>)> onFinished;

            // Called once for each creation and once by loadInserts; only the last call gets past
            // the count.
            void finished()
            {
                if (--pending > 0)
                    return;

                // The loading mark ends whether or not the chain still exists, and before
                // onFinished arms the watch that can set a playing mark for the same file.
                guard->end (file);

                if (auto alive = chain.lock())
                {
                    if (onFinished)
                        onFinished (alive);
                    if (notifyRestored && alive->onRestored)
                        alive->onRestored();
                }

                if (missing.isEmpty())
                    return;

                if (missing.size() == 1)
                    showError (tr ("A Plug-In Isn't Installed"),
                               tr ("{0} uses a plug-in that isn't installed:\n\n{1}\n\nIt plays without it. Their settings and "
                                   "automation are kept, and saved with it, so they'll come back when the plug-ins are "
                                   "installed (then scan for them in the Plug-In Manager).",
                                   PluginUI::quoted (name), missing.joinIntoString ("\n")));
                else
                    showError (tr ("Plug-Ins Aren't Installed"),
                               tr ("{0} uses plug-ins that aren't installed:\n\n{1}\n\nIt plays without them. Their settings "
                                   "and automation are kept, and saved with it, so they'll come back when the plug-ins are "
                                   "installed (then scan for them in the Plug-In Manager).",
                                   PluginUI::quoted (name), missing.joinIntoString ("\n")));
            }
        };
    }

    //==============================================================================
    juce::String PluginUI::quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    PluginUI::PluginUI (AppContext& appContext)
        : context (appContext)
    {
        firstPlayCheck.callback = [this] { checkFirstPlays(); };

        context.knownPluginList.addChangeListener (this);
        context.optionsChanged.addChangeListener (this);
        floatingWindows = context.options.floatingPluginWindows;

        const auto data = Generator::getVarnDataDirectory();
        // Shared, because a Restoring with creations still pending can outlive this object and has
        // to end its mark.
        restoreGuard = std::make_shared<PluginRestoreGuard> (data.getChildFile ("Opening Inserts"));
        data.getChildFile ("Restoring Plug-In.txt").deleteFile();

        // Runs chain() when the command status changes, so a switch of document is noticed even if
        // no insert is touched.
        frontWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this] { chain(); });
    }

    PluginUI::~PluginUI()
    {
        delete managerWindow.getComponent();
        stopScan();
        frontWatch.reset();

        // The onChange handlers capture this directly and the chains can live on, so they have to
        // be cleared here.
        for (auto& weak : watchedChains)
            if (auto chain = weak.lock())
                chain->onChange = nullptr;

        firstPlayCheck.stopTimer();
        for (auto& weak : firstPlayChains)
            if (auto chain = weak.lock())
                chain->onPlay = nullptr;
        // Ends the marks of playbacks still being watched; one left behind would make the next
        // opening report an unexpected quit.
        for (auto& play : firstPlays)
            restoreGuard->end (play.file);

        context.optionsChanged.removeChangeListener (this);
        context.knownPluginList.removeChangeListener (this);
        destroyEditorWindows();
        // From here on weak references to this object read null, which is what posted calls and
        // pending creations test.
        masterReference.clear();
    }

    //==============================================================================
    std::shared_ptr<InsertChain> PluginUI::currentChain()
    {
        // Brings the windows in line first, then returns shared ownership, where chain() gives
        // only a plain pointer.
        chain();
        return context.getInsertsPtr();
    }

    // Returns the chain in force and, when it differs from shownChain, swaps the editor windows
    // over. Methods that use editorWindows call this first, since the slots in it belong to
    // shownChain.
    InsertChain* PluginUI::chain()
    {
        auto* current = context.getInsertsPtr().get();
        if (current == shownChain)
            return current;

        // Has to come before the windows are destroyed, as it reads their places.
        // getSetupWithWindows uses the result for chains that aren't in front.
        if (shownChain != nullptr)
            savedWindows[shownChain] = getEditorWindows();

        destroyEditorWindows();
        shownChain = current;
        if (current != nullptr)
            watchChain (*current);

        // Windows that reopenWindows put aside because their chain wasn't in front yet.
        if (auto pending = pendingWindows.find (current); pending != pendingWindows.end())
        {
            auto windows = pending->second;
            pendingWindows.erase (pending);
            juce::WeakReference<PluginUI> weak (this);
            // Posted, because setEditorWindows calls chain() itself and the switch isn't complete
            // yet. The chain is compared again on arrival, as another document may have come to
            // the front meanwhile.
            juce::MessageManager::callAsync ([weak, windows, current]
            {
                if (weak != nullptr && weak->context.getInsertsPtr().get() == current)
                    weak->setEditorWindows (windows);
            });
        }

        // shownChain is already set, so when this makes frontWatch call chain() again, that call
        // returns at the first test.
        context.commandManager.commandStatusChanged();
        return current;
    }

    void PluginUI::watchChain (InsertChain& chain)
    {
        watchedChains.erase (std::remove_if (watchedChains.begin(), watchedChains.end(),
                                             [] (const auto& weak) { return weak.expired(); }),
                             watchedChains.end());

        // The address is only compared, not followed. A chain that isn't shown has no windows to
        // bring up to date.
        chain.onChange = [this, address = &chain]
        {
            if (address == shownChain)
                chainChanged();
        };

        // The argument is a plain reference, so the weak pointer the destructor needs comes from
        // the context. Going from A to B and back lists A twice, which only clears its handler
        // twice.
        if (auto current = context.getInsertsPtr(); current.get() == &chain)
            watchedChains.push_back (current);
    }

    // Closes the windows of slots that have lost their plug-in, however that came about, and has
    // the commands updated.
    void PluginUI::chainChanged()
    {
        if (shownChain != nullptr)
            for (int slot = 0; slot < InsertChain::numSlots; ++slot)
                if (shownChain->getPlugin (slot) == nullptr)
                    editorWindows[(size_t) slot].reset();
        context.commandManager.commandStatusChanged();
    }

    // For a chain about to go. shownChain and the two maps go by address, so an entry left behind
    // could be taken for that of a later chain at the same address.
    void PluginUI::forgetChain (InsertChain& chain)
    {
        if (&chain == shownChain)
        {
            destroyEditorWindows();
            shownChain = nullptr;
        }

        savedWindows.erase (&chain);
        pendingWindows.erase (&chain);
        chain.onChange = nullptr;
    }

    void PluginUI::moveInsert (int from, int to)
    {
        const auto isSlot = [] (int slot) { return slot >= 0 && slot < InsertChain::numSlots; };
        auto* current = chain();
        if (from == to || ! isSlot (from) || ! isSlot (to) || current == nullptr)
            return;

        // The windows of the slots that move close and reopen for the plug-in now in their new
        // slot, at their old places; the other windows stay as they are.
        std::vector<std::pair<int, juce::Point<int>>> reopen;
        const int first = juce::jmin (from, to), last = juce::jmax (from, to);
        for (int slot = first; slot <= last; ++slot)
        {
            auto& window = editorWindows[(size_t) slot];
            if (window == nullptr)
                continue;
            // The moved slot takes its new place and those between shift by one towards the gap.
            // From 1 to 3 gives 1 to 3, 2 to 1 and 3 to 2; from 3 to 1 gives 3 to 1, 1 to 2 and 2
            // to 3.
            const int newSlot = slot == from ? to : (from < to ? slot - 1 : slot + 1);
            // A window that exists but is hidden is closed without being noted, and the next
            // toggleEditor creates it anew.
            if (window->isVisible())
                reopen.emplace_back (newSlot, window->getTopLeft());
            window.reset();
        }

        current->moveSlot (from, to);

        // Automation is kept by slot number, so it has to move along with the plug-ins or it would
        // drive the wrong ones.
        if (auto* document = context.host().getCurrentDocument())
            document->movePluginAutomation (from, to, tr ("Move Insert {0} to {1}", from + 1, to + 1));

        for (const auto& [slot, place] : reopen)
        {
            // The slot's window was reset above, so this creates one. It can still be absent if
            // the slot has no plug-in, hence the test before placing it.
            toggleEditor (slot);
            if (auto& window = editorWindows[(size_t) slot])
                window->setTopLeft (place);
        }
    }

    void PluginUI::removePlugin (int slot)
    {
        forgetAutomation (slot, nullptr);
        auto* current = chain();
        // The editor closes before setPlugin takes the plug-in away from under it.
        if (juce::isPositiveAndBelow (slot, InsertChain::numSlots))
            editorWindows[(size_t) slot].reset();
        if (current != nullptr)
            current->setPlugin (slot, nullptr);
    }

    // Drops the slot's automation unless the replacement is the same plug-in as the one in the
    // slot, whose parameters it still fits. It has to run before the chain is changed, or the
    // comparison would meet the new plug-in. A null replacement means removal and drops the
    // automation in any case.
    void PluginUI::forgetAutomation (int slot, const juce::PluginDescription* replacement)
    {
        auto* document = context.host().getCurrentDocument();
        if (document == nullptr)
            return;

        auto* current = chain();
        auto* plugin = current != nullptr ? current->getPlugin (slot) : nullptr;
        if (replacement != nullptr && plugin != nullptr && plugin->getPluginDescription().isDuplicateOf (*replacement))
            return;

        document->removePluginAutomation (slot, tr ("Insert {0} Automation", slot + 1));
    }

    //==============================================================================
    void PluginUI::destroyEditorWindows()
    {
        for (auto& window : editorWindows)
            window.reset();
    }

    EditorHolder::Callbacks PluginUI::makeEditorCallbacks (int slot)
    {
        // A window whose chain is no longer in force does nothing to any chain.
        std::weak_ptr<InsertChain> weakChain = context.getInsertsPtr();
        // Gives the chain only while it is alive, in force and the one whose windows are shown;
        // the callbacks below then do nothing or return an empty value. The shared pointer keeps
        // it alive during the call. Capturing this is sound because the destructor destroys the
        // windows holding these callbacks.
        const auto inForce = [this, weakChain]() -> std::shared_ptr<InsertChain>
        {
            auto held = weakChain.lock();
            if (held == nullptr || held != context.getInsertsPtr() || held.get() != shownChain)
                return {};
            return held;
        };

        EditorHolder::Callbacks callbacks;
        callbacks.settingsMenu = [this, inForce, slot]
        {
            juce::PopupMenu menu;
            if (inForce() != nullptr)
                addSettingsItems (menu, slot);
            return menu;
        };
        callbacks.settingsName = [this, inForce, slot]
        {
            return inForce() != nullptr ? getSettingsName (slot) : juce::String();
        };
        callbacks.isBypassed = [inForce, slot]
        {
            auto held = inForce();
            return held != nullptr && held->isBypassed (slot);
        };
        callbacks.toggleBypassed = [inForce, slot]
        {
            if (auto held = inForce())
                held->setBypassed (slot, ! held->isBypassed (slot));
        };
        callbacks.isAllBypassed = [inForce]
        {
            auto held = inForce();
            return held != nullptr && held->isBypassAll();
        };
        callbacks.toggleBypassAll = [this, inForce]
        {
            // Goes through the command instead of setting the chain directly, so the button and
            // the menu item take the same path. The false makes the call synchronous.
            if (inForce() != nullptr)
                context.commandManager.invokeDirectly (CommandIds::bypassAllInserts, false);
        };
        return callbacks;
    }

    // Shows or hides the slot's window and creates it on first use. A hidden window is kept, so
    // its place survives until it is shown again.
    void PluginUI::toggleEditor (int slot)
    {
        auto* current = chain();
        if (current == nullptr || ! juce::isPositiveAndBelow (slot, InsertChain::numSlots))
            return;
        auto* plugin = current->getPlugin (slot);
        if (plugin == nullptr)
            return;

        auto& window = editorWindows[(size_t) slot];
        if (window != nullptr)
            window->setVisible (! window->isVisible());
        else
            window = std::make_unique<EditorWindow> (context, *plugin, slot, floatingWindows, makeEditorCallbacks (slot));

        // The user's own choice replaces the mark that the window was hidden with the program. The
        // direct timerCallback then applies the foreground rule at once, so a floating window
        // opened from the background is hidden and marked again.
        hiddenInBackground[(size_t) slot] = false;
        stopTimer();
        timerCallback();

        if (window != nullptr && window->isVisible())
        {
            window->toFront();
            juce::WeakReference<PluginUI> weak (this);
            // Raised a second time once the messages now waiting are through. The address is
            // compared, so a window closed or replaced in between isn't touched.
            juce::MessageManager::callAsync ([weak, slot, identity = window.get()]
            {
                if (weak != nullptr)
                    if (auto& now = weak->editorWindows[(size_t) slot]; now.get() == identity && now->isVisible())
                        now->toFront();
            });
        }

        context.commandManager.commandStatusChanged();
    }

    // The range test comes first, so any slot number may be asked about.
    bool PluginUI::isEditorShowing (int slot) const
    {
        return juce::isPositiveAndBelow (slot, InsertChain::numSlots) && editorWindows[(size_t) slot] != nullptr
               && editorWindows[(size_t) slot]->isVisible();
    }

    juce::var PluginUI::getEditorWindows()
    {
        juce::Array<juce::var> windows;
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
        {
            const auto& window = editorWindows[(size_t) slot];
            // Windows hidden only because the program went to the background count as open;
            // otherwise a save made then would lose them. Those the user hid don't count.
            if (window == nullptr || ! (window->isVisible() || hiddenInBackground[(size_t) slot]))
                continue;
            const auto place = window->getTopLeft();
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("slot", slot);
            entry->setProperty ("x", place.x);
            entry->setProperty ("y", place.y);
            windows.add (juce::var (entry));
        }
        return windows;
    }

    // Makes the open windows match the saved list: slots not listed are hidden and listed ones are
    // shown at their saved place.
    void PluginUI::setEditorWindows (const juce::var& windows)
    {
        std::array<std::optional<juce::Point<int>>, InsertChain::numSlots> wanted;
        if (const auto* list = windows.getArray())
            for (const auto& entry : *list)
                if (const auto slot = entry.getProperty ("slot", -1); slot.isInt() || slot.isInt64() || slot.isDouble())
                    if (juce::isPositiveAndBelow ((int) slot, InsertChain::numSlots))
                        wanted[(size_t) (int) slot] = juce::Point<int> ((int) entry.getProperty ("x", 0), (int) entry.getProperty ("y", 0));

        auto* current = chain();
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
        {
            auto& window = editorWindows[(size_t) slot];
            const bool want = wanted[(size_t) slot].has_value();
            const bool shown = window != nullptr && window->isVisible();
            // Toggles only where shown and wanted differ. A visible window not in the list is
            // hidden, a listed slot without a window gets one, and a slot without a plug-in is
            // left alone.
            if (shown != want && (window != nullptr || want) && current != nullptr && current->getPlugin (slot) != nullptr)
                toggleEditor (slot);

            if (window != nullptr && want)
            {
                const auto place = *wanted[(size_t) slot];
                // A place on no present display, such as a monitor since unplugged, is ignored, so
                // the window stays where it can be reached.
                if (juce::Desktop::getInstance().getDisplays().getDisplayForPoint (place) != nullptr)
                    window->setTopLeft (place);
            }
        }
    }

    // Returns the chain's setup with its open windows added: the live ones for the shown chain,
    // the remembered ones for another. With none open the setup comes back unchanged.
    juce::var PluginUI::getSetupWithWindows (const InsertChain& chain)
    {
        auto setup = chain.getSetup();
        const auto windows = &chain == shownChain ? getEditorWindows()
                           : savedWindows.count (&chain) > 0 ? savedWindows[&chain] : juce::var();
        if (! setup.isArray() || windows.size() < 1)
            return setup;

        auto normalised = InsertChain::normaliseSetup (setup);
        // The entries 0 to numSlots - 1 are the slots, and the one after them holds values of the
        // whole chain, such as bypassAll and windows. It is added only if the setup has none.
        if (normalised.size() <= InsertChain::numSlots)
            normalised.append (new juce::DynamicObject());
        if (auto* object = normalised[InsertChain::numSlots].getDynamicObject())
            object->setProperty ("windows", windows);
        return normalised;
    }

    //==============================================================================
    void PluginUI::restoreInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file)
    {
        const auto normalised = InsertChain::normaliseSetup (setup);
        if (chain == nullptr || ! normalised.isArray())
            return;

        // A mark still present means the program ended while this file was loading or first
        // playing. Without one the inserts load straight away; with one the user is asked first.
        const auto left = restoreGuard->take (file);
        if (! left.has_value())
        {
            loadInserts (chain, normalised, file, true, reopenWindows (chain, normalised));
            return;
        }

        const auto plugin = left->plugin.isNotEmpty() ? " (" + left->plugin + ")" : juce::String();
        const auto first = left->stage == PluginRestoreGuard::Stage::playing
            ? tr ("Varn quit unexpectedly the last time {0} was open, as it started playing through its inserts{1}.",
                  quoted (file.getFileName()), plugin)
            : tr ("Varn quit unexpectedly the last time {0} was opened, while loading its inserts{1}.",
                  quoted (file.getFileName()), plugin);
        const auto second = tr ("Left out, their settings and automation are kept and saved with it, and they're tried "
                                "again the next time it's opened.");

        // The answer comes later, when the document may already be closed, so both the chain and
        // this object are held weakly.
        juce::WeakReference<PluginUI> weak (this);
        std::weak_ptr<InsertChain> weakChain (chain);
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (tr ("Open Without Its Inserts?"))
                       .withMessage (first + "\n\n" + second)
                       .withButton (tr ("Open Without Inserts"))
                       .withButton (tr ("Open With Inserts")),
                   [weak, weakChain, normalised, file] (int button)
                   {
                       auto alive = weakChain.lock();
                       if (weak == nullptr || alive == nullptr)
                           return;

                       // 1 is the second button, Open With Inserts. Any other answer leaves the
                       // plug-ins out.
                       if (button == 1)
                       {
                           weak->loadInserts (alive, normalised, file, true, weak->reopenWindows (alive, normalised));
                           return;
                       }

                       const auto* slots = normalised.getArray();
                       for (int i = 0; i < juce::jmin (InsertChain::numSlots, slots->size()); ++i)
                           if (slots->getReference (i)["plugin"].toString().isNotEmpty())
                               alive->setLeftOut (i, slots->getReference (i));
                       // The common bypass belongs to the chain and is restored even without its
                       // plug-ins.
                       if (slots->size() > InsertChain::numSlots)
                           alive->setBypassAll ((bool) slots->getReference (InsertChain::numSlots)["bypassAll"]);
                       // loadInserts would report this through Restoring, but it doesn't run on
                       // this path.
                       if (alive->onRestored)
                           alive->onRestored();
                   });
    }

    // Returns a function that reopens the saved windows once the plug-ins are in, since
    // toggleEditor opens nothing for an empty slot. It is empty when the setup lists no windows.
    std::function<void()> PluginUI::reopenWindows (const std::shared_ptr<InsertChain>& chain, const juce::var& setup)
    {
        const auto normalised = InsertChain::normaliseSetup (setup);
        const auto windows = normalised.size() > InsertChain::numSlots ? normalised[InsertChain::numSlots]["windows"] : juce::var();
        if (! windows.isArray())
            return {};

        juce::WeakReference<PluginUI> weak (this);
        std::weak_ptr<InsertChain> weakChain (chain);
        return [weak, weakChain, windows]
        {
            auto alive = weakChain.lock();
            if (weak == nullptr || alive == nullptr)
                return;

            // If the chain isn't the shown one by then, the list waits in pendingWindows under its
            // address until chain() switches to it.
            if (weak->context.getInsertsPtr() == alive && weak->shownChain == alive.get())
                weak->setEditorWindows (windows);
            else
                weak->pendingWindows[alive.get()] = windows;
        };
    }

    // Fills a chain from a saved setup, with the plug-ins arriving in any order. Each ends in
    // complete, which sets the plug-in or records it as missing and counts down; the last one runs
    // onDone, if the chain still exists. A setup that isn't an array returns early without calling
    // onDone.
    void PluginUI::loadInserts (std::shared_ptr<InsertChain> chain, const juce::var& setup, const juce::File& file,
                                bool notifyRestored, std::function<void()> onDone)
    {
        const auto normalised = InsertChain::normaliseSetup (setup);
        const auto* slots = normalised.getArray();
        if (chain == nullptr || slots == nullptr)
            return;

        double sampleRate = 44100.0;
        int blockSize = 512;
        if (auto* device = context.deviceManager.getCurrentAudioDevice())
        {
            sampleRate = device->getCurrentSampleRate();
            blockSize = device->getCurrentBufferSizeSamples();
        }

        // Set before the first plug-in goes in, so a chain saved as bypassed doesn't sound while
        // it is loading.
        if (slots->size() > InsertChain::numSlots)
            chain->setBypassAll ((bool) slots->getReference (InsertChain::numSlots)["bypassAll"]);

        auto restoring = std::make_shared<Restoring>();
        restoring->name = file.getFileNameWithoutExtension();
        restoring->file = file;
        restoring->notifyRestored = notifyRestored;
        restoring->chain = chain;
        restoring->guard = restoreGuard;
        juce::WeakReference<PluginUI> weak (this);
        restoring->onFinished = [weak, file, onDone] (std::shared_ptr<InsertChain> alive)
        {
            if (weak != nullptr)
                weak->watchFirstPlay (alive, file);
            // Called even if this object has gone, so onDone has to test what it uses, as the
            // function from reopenWindows does.
            if (onDone)
                onDone();
        };

        // The mark stands until Restoring::finished ends it. If the program dies in between,
        // restoreInserts finds it at the next opening.
        restoreGuard->begin (file, PluginRestoreGuard::Stage::loading);

        // Stops at the slots: an entry beyond them holds the chain's own values, and a shorter
        // setup leaves the remaining slots untouched.
        for (int i = 0; i < juce::jmin (InsertChain::numSlots, slots->size()); ++i)
        {
            const auto entry = slots->getReference (i);
            const auto xml = XmlParser::parse (entry["plugin"].toString());
            juce::PluginDescription description;
            // An empty entry is a free slot and is skipped; only text that can't be read as a
            // description counts as missing.
            if (xml == nullptr || ! description.loadFromXml (*xml))
            {
                // A damaged entry is kept as a missing plug-in and named among them.
                if (entry["plugin"].toString().isNotEmpty())
                {
                    chain->setMissing (i, entry);
                    restoring->missing.add (tr ("{0} (Insert {1})", chain->getMissingName (i), i + 1));
                }
                continue;
            }

            auto state = std::make_shared<juce::MemoryBlock>();
            // A state that can't be decoded is treated as none, so the plug-in still loads, with
            // its initial settings.
            if (! state->fromBase64Encoding (entry["state"].toString()))
                state->reset();
            const bool bypassed = entry["bypassed"];
            // Counted before the creation starts, as a built-in effect completes within this same
            // pass.
            ++restoring->pending;

            const auto label = tr ("{0}, Insert {1}", description.name, i + 1);
            // Holds no reference to PluginUI, only what Restoring shares, so it can finish after
            // this object is gone.
            auto complete = [restoring, i, entry, state, bypassed, label, sampleRate, blockSize,
                             name = description.name] (std::unique_ptr<juce::AudioPluginInstance> instance)
            {
                auto alive = restoring->chain.lock();
                if (alive != nullptr && instance != nullptr)
                {
                    // The plug-in is named in the mark while its own code prepares and takes its
                    // state, so that an unexpected quit can be put down to it; the name is cleared
                    // afterwards.
                    restoring->guard->setPlugin (restoring->file, label);
                    instance->prepareToPlay (sampleRate, blockSize);
                    // An empty state, or one that doesn't pass the check, is not set, and the
                    // plug-in keeps its initial settings.
                    if (state->getSize() > 0 && XmlParser::isSafePluginState (state->getData(), state->getSize()))
                        instance->setStateInformation (state->getData(), (int) state->getSize());
                    alive->setPlugin (i, std::move (instance));
                    alive->setBypassed (i, bypassed);
                    restoring->guard->setPlugin (restoring->file, {});
                }
                else if (alive != nullptr)
                {
                    // The complete entry stays in the slot, so its settings are saved again with
                    // the document.
                    alive->setMissing (i, entry);
                    restoring->missing.add (tr ("{0} (Insert {1})", name, i + 1));
                }
                // Counts down even when the chain has gone, or the loading mark would never end.
                restoring->finished();
            };

            if (description.pluginFormatName == BuiltInEffects::formatName)
            {
                // Runs at once, within the loop. A name the built-in effects don't know gives null
                // and is recorded as missing.
                complete (BuiltInEffects::create (description.name));
                continue;
            }

            // From here on the known list's description is used for loading, not the one from the
            // setup.
            const auto known = findKnown (context.knownPluginList, description);
            if (! known.has_value())
            {
                complete (nullptr);
                continue;
            }

            // Named before the creation begins, because loading runs the plug-in's code before
            // complete can name it.
            restoreGuard->setPlugin (file, label);
            context.formatManager.createPluginInstanceAsync (*known, sampleRate, blockSize,
                [complete] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&) mutable
                {
                    complete (std::move (instance));
                });
        }

        // Takes away the count that stood for this call. With no creation pending it finishes the
        // restore right here.
        restoring->finished();
    }

    // Arms a mark around the first playback through hosted plug-ins, which can fail only once
    // audio runs. A chain with built-in effects alone isn't watched.
    void PluginUI::watchFirstPlay (const std::shared_ptr<InsertChain>& chain, const juce::File& file)
    {
        bool hosted = false;
        for (int i = 0; i < InsertChain::numSlots; ++i)
            if (auto* plugin = chain->getPlugin (i); plugin != nullptr && ! BuiltInEffects::isBuiltIn (*plugin))
                hosted = true;
        if (! hosted)
            return;

        firstPlayChains.erase (std::remove_if (firstPlayChains.begin(), firstPlayChains.end(),
                                               [] (const auto& weak) { return weak.expired(); }),
                               firstPlayChains.end());
        // Kept so that the destructor can clear onPlay.
        firstPlayChains.push_back (chain);

        juce::WeakReference<PluginUI> weak (this);
        std::weak_ptr<InsertChain> weakChain (chain);
        chain->onPlay = [weak, weakChain, file]
        {
            auto alive = weakChain.lock();
            // While a mark for this file is active, a further start of playback doesn't begin a
            // second one.
            if (weak == nullptr || alive == nullptr || weak->restoreGuard->isActive (file))
                return;

            weak->restoreGuard->begin (file, PluginRestoreGuard::Stage::playing);
            const auto now = alive->processedSamples.load();
            // Both positions start at the present sample count: one measures the total played, the
            // other detects a standstill.
            weak->firstPlays.push_back ({ alive, file, now, now, juce::Time::getMillisecondCounter() });
            weak->firstPlayCheck.startTimer (250);
        };
    }

    // Runs every 250 ms while playbacks are watched and ends each mark when the chain has gone,
    // has played for a second or has stood still.
    void PluginUI::checkFirstPlays()
    {
        // One second of audio in samples, taken from the device or 44100 without one.
        juce::int64 rate = 44100;
        if (auto* device = context.deviceManager.getCurrentAudioDevice())
            rate = juce::roundToInt (device->getCurrentSampleRate());
        const auto now = juce::Time::getMillisecondCounter();

        firstPlays.erase (std::remove_if (firstPlays.begin(), firstPlays.end(), [this, rate, now] (FirstPlay& play)
        {
            auto alive = play.chain.lock();
            if (alive == nullptr)
            {
                restoreGuard->end (play.file);
                return true;
            }

            const auto count = alive->processedSamples.load();
            if (count != play.lastPosition)
            {
                play.lastPosition = count;
                play.lastChangeMs = now;
            }

            // At 48000 Hz a playback that began at sample 96000 passes at 144000. onPlay is
            // cleared, so this chain isn't watched again.
            if (count - play.startPosition >= rate)
            {
                alive->onPlay = nullptr;
                restoreGuard->end (play.file);
                return true;
            }

            // Playback stopped before a full second was reached. The mark ends but onPlay stays,
            // so the next start is watched afresh.
            if (now - play.lastChangeMs >= 2000)
            {
                restoreGuard->end (play.file);
                return true;
            }
            return false;
        }), firstPlays.end());

        if (firstPlays.empty())
            firstPlayCheck.stopTimer();
    }

    //==============================================================================
    void PluginUI::keepInserts (const juce::File& audioFile, const juce::var& setup)
    {
        KeptInserts::keep (audioFile, setup);
    }

    juce::var PluginUI::loadKeptInserts (const juce::File& audioFile)
    {
        return KeptInserts::load (audioFile);
    }

    //==============================================================================
    //==============================================================================
    void PluginUI::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (source == &context.knownPluginList)
        {
            // Makes the cached menus stale, so getPluginMenus rebuilds them at its next call.
            ++listChanges;
            context.saveKnownPlugins();
            return;
        }

        // The options broadcast any change, and only the floating setting matters here;
        // floatingWindows remembers the value last applied.
        if (context.options.floatingPluginWindows == floatingWindows)
            return;

        floatingWindows = context.options.floatingPluginWindows;
        for (auto& window : editorWindows)
            if (window != nullptr)
                window->setFloating (floatingWindows);
        // Applied at once: with floating turned off, windows hidden along with the program come
        // back without waiting for it to come to the front.
        applyFloating();
    }

    void PluginUI::applyFloating()
    {
        stopTimer();
        timerCallback();
    }

    // Hides floating windows while the program is in the background and brings them back with it.
    // Windows that don't float count as in the foreground, so they aren't hidden.
    void PluginUI::timerCallback()
    {
        const bool foreground = ! floatingWindows || FloatingPanel::isProgramInForeground();
        for (size_t slot = 0; slot < editorWindows.size(); ++slot)
        {
            auto& window = editorWindows[slot];
            if (window == nullptr)
                hiddenInBackground[slot] = false;
            else if (! foreground && window->isVisible())
            {
                window->setVisible (false);
                // Only windows that were visible get the mark, so those the user had hidden stay
                // hidden when the program returns.
                hiddenInBackground[slot] = true;
            }
            else if (foreground && hiddenInBackground[slot])
            {
                window->setVisible (true);
                hiddenInBackground[slot] = false;
            }
        }
    }
}
