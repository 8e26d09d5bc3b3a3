/*
 * Builds the program's menus from its current state and adapts them for a menu bar inside a
 * window. MainMenu maps a position to a builder, and the builders mostly add command items, whose
 * text, state and action come from the command manager. WindowMenuBar puts the application menu in
 * front, which moves the other menus up by one position, and passes requests on to the MainMenu.
 * It also takes back the keyboard focus and fits the menu to the bar before it is shown. The
 * MainMenu must outlive it, as its destructor still unregisters there.
 */
#include "ui/shell/MainMenu.h"

#include "ui/shell/MenuBarHelp.h"

#include "processing/analysis/TempoEstimator.h"
#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/Profiling.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/Snap.h"
#include "plugins/InsertChain.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    using namespace CommandIds;

    MainMenu::MainMenu (AppContext& c, Host h) : context (c), host (std::move (h)) {}

    juce::StringArray MainMenu::getMenuBarNames()
    {
        juce::StringArray names;
        // The order must match the cases of getMenuForIndex, which finds a menu by position alone.
        // The English names are the keys for the translation.
        for (const auto* name : { "File", "Edit", "Action", "DSP", "Plug-Ins", "Audio", "Options", "Window", "Help" })
            names.add (tr (name));
        return names;
    }

    // The name is ignored because it is translated text. A position outside 0 to 8 gives an empty
    // menu.
    juce::PopupMenu MainMenu::getMenuForIndex (int index, const juce::String&)
    {
        switch (index)
        {
            case 0: return getFileMenu();
            case 1: return getEditMenu();
            case 2: return getActionMenu();
            case 3: return getDspMenu();
            case 4: return getPluginsMenu();
            case 5: return getAudioMenu();
            case 6: return getOptionsMenu();
            case 7: return getWindowMenu();
            case 8: return getHelpMenu();
            default: return {};
        }
    }

    // 0 in a list stands for a separator.
    void MainMenu::addCommands (juce::PopupMenu& menu, std::initializer_list<int> ids)
    {
        // The class library adds no separator to an empty menu or right after another separator,
        // so a list can begin or end with 0 whatever stands next to it.
        for (const int id : ids)
        {
            if (id == 0)
                menu.addSeparator();
            else
                menu.addCommandItem (&context.commandManager, id);
        }
    }

    juce::PopupMenu MainMenu::getFileMenu()
    {
        Profiling::noteMenuBuilt();
        juce::PopupMenu menu, newMenu, recent;
        addCommands (newMenu, { monoDocument, stereoDocument, documentFromSelection });
        menu.addSubMenu (tr ("New"), newMenu, true);
        addCommands (menu, { open });

        for (int i = 0; i < context.recentFiles.getNumFiles(); ++i)
        {
            // Each entry is made from the list as it is now. A file that has gone stays listed but
            // can't be chosen.
            const auto file = context.recentFiles.getFile (i);
            juce::PopupMenu::Item item (file.getFileName());
            item.setEnabled (file.existsAsFile());
            // The action holds its own copies of the callback and the file, so it needs neither
            // this loop nor the menu object when it runs. An unset callback does nothing.
            item.setAction ([openFile = host.openFile, file] { if (openFile) openFile (file); });
            recent.addItem (std::move (item));
        }
        // Without recent files the submenu is still shown, but disabled.
        menu.addSubMenu (tr ("Open Recent"), recent, recent.getNumItems() > 0);

        addCommands (menu, { close, closeAll, 0, save, saveAs, saveACopyAs, saveAsProject, exportRegions, 0, share, 0,
                             batchFileProcessor });
        return menu;
    }

    juce::PopupMenu MainMenu::getEditMenu()
    {
        juce::PopupMenu menu;
        addCommands (menu, { undo, redo, 0, cut, copy, paste, mix, insert, replace, pasteMarkersOnly, insertSilence,
                             insertTone, silence, deleteSelection, crop, 0, newTrack, newMonoTrack, newStereoTrack,
                             addTrackFromFile, combineTracks, deleteTrack, 0, clearClipboard, 0, selectAll,
                             insertionPointAtStart, insertionPointAtEnd, selectLoop, setSelection, previousSelection,
                             nextSelection, 0, deleteAutomationPoints, deleteExceptAudio });
        return menu;
    }

    juce::PopupMenu MainMenu::getActionMenu()
    {
        juce::PopupMenu menu;
        addCommands (menu, { zoomOut, zoomIn, increaseVerticalZoom, decreaseVerticalZoom, fitSelection, zoomOutAll,
                             zoomToSampleStart, zoomToSampleEnd, 0, selectTool, pencilTool, moveTool, nextTool, 0 });

        juce::PopupMenu snap;
        for (const auto mode : { SnapMode::zeroCrossings, SnapMode::beats, SnapMode::cdFrames, SnapMode::blocks28,
                                 SnapMode::blocks64 })
        {
            juce::PopupMenu::Item item (Snap::getModeName (mode));
            // The tick shows the mode at the time the menu is built; a later change shows when it
            // is built again.
            item.setTicked (context.options.snapMode == mode);
            item.setAction ([this, mode]
            {
                // The changed copy holds all the other options as they are, so setOptions alters
                // the snap mode only.
                auto options = context.options;
                options.snapMode = mode;
                context.setOptions (options);
                // Bars and beats need a tempo: find one for a document that has none yet, off
                // the message thread, and set it only on the state that was searched.
                if (mode == SnapMode::beats)
                    if (auto* document = context.host().getCurrentDocument())
                        if (const auto state = document->getState(); state->tempo <= 0.0)
                        {
                            // Read before the search starts, so a selection changed while it runs
                            // doesn't alter the searched range.
                            const auto range = document->getSelectionOrAll();
                            // Shared by the search and the completion function, because this
                            // action's locals can be gone before either has finished. It stays
                            // empty until the search stores a beat.
                            const auto found = std::make_shared<std::optional<TempoEstimator::Beat>>();
                            runWithProgress (tr ("Finding the Tempo..."), [state, range, found] (const ProgressCallback& progress)
                            {
                                *found = TempoEstimator::guess (state->audio, range, progress);
                                // Returns true even if no tempo was found; the completion function
                                // tells that case by the empty optional.
                                return true;
                            },
                            [app = &context, state, found] (bool ok)
                            {
                                // The menu may be gone by now; the context lives as long as the program.
                                auto* current = app->host().getCurrentDocument();
                                // After an edit, a switch to another document or a close, the
                                // current document is null or has another state, and the result is
                                // dropped. Otherwise the tempo and the beat position come from the
                                // search, while the beats per bar stay those of the searched
                                // state.
                                if (ok && *found && current != nullptr && current->getState() == state)
                                    current->setTempo ((*found)->tempo, state->beatsPerBar, (*found)->position);
                            });
                        }
            });
            snap.addItem (std::move (item));
        }
        menu.addSubMenu (tr ("Snap To"), snap, true);

        addCommands (menu, { 0, loopThisSelection, nudgeLoopBackward, nudgeLoopForward, nudgeLoopBackwardToZero,
                             nudgeLoopForwardToZero, 0, newMarker, newRegion, markersFromTempo, findSongStructure,
                             reanalyze, markersToRegions, nudgeMarkers, renameMarkersAndRegions, 0 });

        juce::PopupMenu goTo;
        addCommands (goTo, { goToSelectionStart, goToSelectionEnd, goToLoopStart, goToLoopEnd, goToStart, goToEnd,
                             goToTime, 0, previousMarker, nextMarker, scrollLeft, scrollRight, 0, nextSection,
                             previousSection, extendToNextSection, extendToPreviousSection });
        menu.addSubMenu (tr ("Go To"), goTo, true);
        return menu;
    }

    // The fixed names come first, in menu order, and other categories follow in the order they are
    // first met. With "Gain", "Voice" and "Voice" as input, the seven fixed names are followed by
    // one "Voice".
    juce::StringArray MainMenu::getProcessCategories (const juce::StringArray& processCategories)
    {
        // getDspMenu compares against these same strings to add its extra commands, so a name
        // changed here must be changed there too.
        juce::StringArray categories { "Analysis", "Convert", "Effects", "Gain", "Loops & Regions", "Repair",
                                       "Pitch & Time" };
        // The search covers the names added by earlier rounds as well, which keeps repeated
        // categories out.
        for (const auto& category : processCategories)
            if (std::none_of (categories.begin(), categories.end(), [&] (const auto& c) { return c == category; }))
                categories.add (category);
        return categories;
    }

    juce::PopupMenu MainMenu::getDspMenu()
    {
        // The categories are gathered with repeats, one for each process; getProcessCategories
        // removes them.
        const auto& processes = context.processRegistry.getDescriptions();
        juce::StringArray processCategories;
        for (const auto& info : processes)
            processCategories.add (info.category);

        juce::PopupMenu menu;
        for (const auto& category : getProcessCategories (processCategories))
        {
            juce::PopupMenu sub;
            // These commands stand above the category's registered processes. The untranslated
            // category is compared, so the choice doesn't depend on the language.
            if (category == "Convert")
                addCommands (sub, { convertToMono, convertToStereo, convertSampleRate, modifySampleRate, 0 });
            else if (category == "Analysis")
                addCommands (sub, { findPeak, guessTempo });
            else if (category == "Gain")
                addCommands (sub, { voiceoverDucking });
            else if (category == "Loops & Regions")
                addCommands (sub, { crossfadeLoop, loopTuner, perpetualLooper, threshold, autoDefineTracks });

            // The command id comes from the process's place in the whole registry, not in its
            // category: the process at index 5 gets firstProcess + 5 even if it is the first in
            // its submenu. Counting within the category would run the wrong process.
            for (size_t i = 0; i < processes.size(); ++i)
                if (processes[i].category == category)
                    sub.addCommandItem (&context.commandManager, firstProcess + (int) i);

            // Repair has its extra commands below the registered processes, unlike the categories
            // above.
            if (category == "Repair")
                addCommands (sub, { 0, repairClick, repairClicks, stripSilence, 0, denoiseAI, 0, fixPlosives,
                                    fixSibilance, silenceDamagedAudio, fixAllProblems });

            // A category with neither commands nor processes, such as "Effects" when none is
            // registered, gets no submenu.
            if (sub.getNumItems() > 0)
                menu.addSubMenu (tr (category), sub, true);
        }
        addCommands (menu, { 0, applyPlugin, 0, separateStems, transcribe, removeTranscript });
        return menu;
    }

    // Slots count from 0 and titles from 1: slot 0 with a plug-in named "Echo" gives "Insert 1:
    // Echo". A loaded plug-in's name goes before a missing one, and leftOut matters only when
    // there is a missing name.
    juce::String MainMenu::getInsertTitle (int slot, const juce::String& pluginName, const juce::String& missingName,
                                           bool leftOut)
    {
        const int n = slot + 1;
        if (pluginName.isNotEmpty())
            return tr ("Insert {0}: {1}", n, pluginName);
        if (missingName.isNotEmpty())
            return leftOut ? tr ("Insert {0}: {1} (left out)", n, missingName) : tr ("Insert {0}: {1} (missing)", n, missingName);
        return tr ("Insert {0}", n);
    }

    juce::PopupMenu MainMenu::getPluginsMenu()
    {
        juce::PopupMenu menu;
        // May be null; each slot is then listed with its plain numbered title and without a tick.
        auto* chain = context.getInserts();
        for (int slot = 0; slot < numInsertSlots; ++slot)
        {
            auto* plugin = chain != nullptr ? chain->getPlugin (slot) : nullptr;
            const auto title = getInsertTitle (slot, plugin != nullptr ? plugin->getName() : juce::String(),
                                               chain != nullptr ? chain->getMissingName (slot) : juce::String(),
                                               chain != nullptr && chain->isLeftOut (slot));
            // If the host gives no menu for the slot, an empty one takes its place, so the
            // numbering of the slots stays complete.
            const auto sub = context.host().createInsertMenu (slot).value_or (juce::PopupMenu());
            // The tick means a plug-in is loaded and not bypassed. The chain needs no null test
            // here, because plugin is only set when there is a chain.
            menu.addSubMenu (title, sub, true, nullptr, plugin != nullptr && ! chain->isBypassed (slot));
        }

        addCommands (menu, { quickInsert, 0 });
        // The host's items go directly into this menu, not into a submenu. The iterator refers to
        // the menu held by sets, which therefore has to last for the whole loop.
        if (const auto sets = context.host().createInsertSetMenu())
            for (juce::PopupMenu::MenuItemIterator it (*sets); it.next();)
                menu.addItem (it.getItem());
        addCommands (menu, { 0, bounce, bypassAllInserts, writeAutomation, 0, pluginManager });
        return menu;
    }

    juce::PopupMenu MainMenu::getAudioMenu()
    {
        juce::PopupMenu menu;
        addCommands (menu, { stopAndGoToStart, stopAndExtendSelection, playPause, playSelection, playCompare, goToEnd, 0,
                             record, 0, audioSettings });
        return menu;
    }

    juce::PopupMenu MainMenu::getOptionsMenu()
    {
        juce::PopupMenu menu;
        addCommands (menu, { useLoopInPlayback, loopSelections, 0, showOverview, showOverviewMarkers, showTrackHeaders,
                             showTranscriptLane, showProblemsLane, showMusicAnalysis, showMarkerTimes, showCursorInfo, 0,
                             blending, autoSnap });

        // These settings are listed only while a key is assigned to them. The key mappings are
        // asked each time the menu is built, so a newly assigned key brings its entry the next
        // time. With no key on any of them, the header is left out as well.
        juce::Array<int> withKeys;
        for (const int id : { (int) doubleClickPlays, (int) scrollDuringPlay, (int) transcribeAutomatically,
                              (int) autoLatencyBounce, (int) bestSeparation, (int) openDialogAtLaunch,
                              (int) openSurroundSets, (int) checkForUpdatesAtLaunch, (int) openInNewWindows,
                              (int) floatPluginWindows, (int) blendingSettings, (int) colours, (int) keyboardShortcuts,
                              (int) ffmpegSettings, (int) metersSettings })
            if (! context.commandManager.getKeyMappings()->getKeyPressesAssignedToCommand (id).isEmpty())
                withKeys.add (id);

        if (! withKeys.isEmpty())
        {
            menu.addSeparator();
            menu.addSectionHeader (tr ("Settings with Keys"));
            for (const int id : withKeys)
                menu.addCommandItem (&context.commandManager, id);
        }
        return menu;
    }

    juce::PopupMenu MainMenu::getWindowMenu()
    {
        juce::PopupMenu menu;
        addCommands (menu, { toolbar, transport, inspector, floatingBars, customizeToolbar, 0 });

        menu.addSectionHeader (tr ("Inspector Sections"));
        // A copy is sorted for the menu, so the order of the sections in the inspector itself
        // isn't touched. The sort goes by the untranslated keys, without regard to case.
        auto order = context.options.inspectorLayout.getOrder();
        std::sort (order.begin(), order.end(), [] (const auto& a, const auto& b) { return a.compareIgnoreCase (b) < 0; });
        // The command id follows from the key's place in this list, not from its sorted place: the
        // key at index 2 runs firstInspectorSection + 2 even when it is shown first. A key that
        // isn't in the list is passed over.
        const auto& keys = InspectorLayout::getSectionKeys();
        for (const auto& key : order)
            if (const int k = keys.indexOf (key); k >= 0)
                menu.addCommandItem (&context.commandManager, firstInspectorSection + k, tr (key));

        addCommands (menu, { 0, tileWindows, cascadeWindows, 0, nextDocument, previousDocument, 0 });

        // The host may leave this callback unset; the menu then has no document entries.
        if (host.getDocuments)
            for (auto& document : host.getDocuments())
            {
                juce::PopupMenu::Item item (document.name);
                item.setTicked (document.front);
                // A document's entry runs the action the host supplied with it, unlike the command
                // items around it.
                item.setAction (document.show);
                menu.addItem (std::move (item));
            }

        menu.addSeparator();
        // The editor commands need consecutive ids, one for each slot from firstInsertEditor on.
        for (int slot = 0; slot < numInsertSlots; ++slot)
            menu.addCommandItem (&context.commandManager, firstInsertEditor + slot);
        return menu;
    }

    juce::PopupMenu MainMenu::getHelpMenu()
    {
        juce::PopupMenu menu;
        addCommands (menu, { userGuide, quickStart, whatsNew, 0, sendDiagnosticReport });
        return menu;
    }

    //==============================================================================
    WindowMenuBar::WindowMenuBar (MainMenu& m, juce::PopupMenu app) : menu (m), applicationMenu (std::move (app))
    {
        menu.addListener (this);
    }

    WindowMenuBar::~WindowMenuBar()
    {
        menu.removeListener (this);
    }

    juce::StringArray WindowMenuBar::getMenuBarNames()
    {
        auto names = menu.getMenuBarNames();
        // Placed at position 0, so "File" moves to 1 and "Help" to 9. getMenuForIndex below takes
        // this shift away again.
        names.insert (0, applicationMenuName);
        return names;
    }

    juce::PopupMenu WindowMenuBar::getMenuForIndex (int index, const juce::String& name)
    {
        // When a pop-up or dialog window goes, the keyboard can be left with no window of ours
        // and the program marked as in the background; a menu shown then closes at once. The
        // window whose menu bar was clicked takes the keyboard back first.
        if (! juce::Process::isForegroundProcess())
        {
            juce::ComponentPeer* owner = nullptr;
            // Looks for a window of the program that still has the focus, although the process is
            // marked as in the background. The walk ends at the first one found.
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0 && owner == nullptr;)
                if (juce::ComponentPeer::getPeer (i)->isFocused())
                    owner = juce::ComponentPeer::getPeer (i);
            // With no focused window, the one under the mouse is taken, which after a click on the
            // menu bar is the window of that bar. If there is none either, owner stays null and
            // the focus is left as it is.
            if (owner == nullptr)
                if (auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
                    owner = under->getPeer();
            if (owner != nullptr)
                owner->grabFocus();
        }
        // Position 0 is the stored application menu, copied as it was given to the constructor;
        // the others are built now. Position 3 here is position 2, "Action", in the MainMenu.
        auto shown = index == 0 ? applicationMenu : menu.getMenuForIndex (index - 1, name);
        // The fitting needs the title's area and the bar's look and feel, so without a bar that
        // shows this model the menu is returned as built.
        if (auto* bar = findBarShowing (*this))
            shown = fitMenuBelow (shown, getMenuBarTitleArea (*bar, name), bar->getLookAndFeel());
        return shown;
    }
}
