/*
 * Brings up one dialog, window or prepared scene by a short text name, so a part of the shell can
 * be looked at without clicking through to it. showDebugDialog tests the name from top to bottom
 * and returns after the branch that matched. The branches that can do without a document come
 * first, then a check for an editor, then those that read or change its document. Some scenes
 * queue later steps with callLater, which run after the call has returned. Findings go to stderr
 * or to the Diagnostics log, depending on the test.
 */
#include "ui/shell/VarnApplication.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "ui/shell/DebugScenes.h"
#include "document/Diagnostics.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "editor/DocumentEditor.h"
#include "effects/builtins/BrimtonePlugin.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "platform/SecureStore.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginCatalog.h"
#include "plugins/PluginScanner.h"
#include "controls/plugins/PluginUI.h"
#include "controls/batch/BatchWindow.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/RecordWindow.h"
#include "controls/dialogs/AccountPanel.h"
#include "controls/dialogs/DemucsSettingsComponent.h"
#include "controls/dialogs/LoopTuner.h"
#include "controls/dialogs/MarkerForms.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"

#include <cstdio>

namespace varn
{
    using namespace CommandIds;

    namespace
    {
        // Gives an empty string when the name has no colon, so "pluginbrowser" on its own passes
        // empty text on. Later colons are kept, since the cut is made at the first one.
        juce::String afterColon (const juce::String& name)
        {
            return name.fromFirstOccurrenceOf (":", false, false);
        }

        // Adds no line end, so callers put their own "\n" in the text. The flush gets the line out
        // before a quit that follows can end the process.
        void printError (const juce::String& line)
        {
            std::fputs (line.toRawUTF8(), stderr);
            std::fflush (stderr);
        }

        // Calls itself for submenus, and the indent doubles as the depth counter. It grows by two
        // spaces a level, so lengths 0 and 2 pass the test and 4 doesn't: the menu and two levels
        // below it are logged, and anything deeper is left out. The recent files menu is found by
        // its translated title, so the test works in whichever language the menu was built in.
        void logMenu (const juce::PopupMenu& menu, const juce::String& indent)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.isSeparator)
                    continue;
                Diagnostics::log ("Menu: " + indent + item.text + (item.isEnabled ? "" : " (disabled)"));
                // Recent files are named after the user's files, which the log never holds.
                if (item.subMenu != nullptr && indent.length() <= 3 && item.text != tr ("Open Recent"))
                    logMenu (*item.subMenu, indent + "  ");
            }
        }
    }

    // A name that matches no branch does nothing, as does a name from the second half when no
    // document is open. Some names match by prefix and carry an argument after a colon or hyphen,
    // so a new exact name must not begin with a prefix that is tested above it.
    void VarnApplication::showDebugDialog (const juce::String& name)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (context == nullptr)
            return;

        auto& commands = context->commandManager;
        // Fetched once, before a branch runs. A branch that creates a window or document must not
        // expect these pointers to follow it to the new one. Both are null when the front window
        // has no editor.
        auto* editor = frontWindow().getMainComponent().getCurrentEditor();
        auto* document = editor != nullptr ? &editor->getDocument() : nullptr;

        // Calls this object's perform itself instead of asking the command manager, which would
        // first look for a target and might pick another one than the application.
        auto performHere = [this] (int id)
        {
            juce::ApplicationCommandTarget::InvocationInfo invocation (id);
            invocation.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::direct;
            perform (invocation);
        };

        if (name == "quickstart")                  { performHere (quickStart); return; }
        if (name == "whatsnew")                    { performHere (whatsNew); return; }
        if (name.startsWith ("pluginbrowser"))
        {
            if (pluginUI != nullptr)
            {
                // The browser gets a 200 by 30 area to attach to, 60 to the right of the window's
                // corner and 120 below it. Underscores become spaces, so "pluginbrowser:Tape_Echo"
                // passes "Tape Echo" for slot 0.
                const auto corner = frontWindow().getScreenPosition();
                pluginUI->browseInsert (0, { corner.x + 60, corner.y + 120, 200, 30 }, afterColon (name).replaceCharacter ('_', ' '));
            }
            return;
        }
        if (name.startsWith ("guide"))             { showGuide (name.fromFirstOccurrenceOf (":", false, false)); return; }
        // The scan runs to its end inside this call, so its lines are printed before the
        // application is asked to quit.
        if (name == "scanfile")                    { runScanFileTest(); juce::JUCEApplicationBase::quit(); return; }
        if (name.startsWith ("menu:"))
        {
            // Underscores stand for spaces here too, which lets a command name of several words be
            // given as one: "menu:Select_All" looks up "Select All".
            showMenuItem (findCommandByName (name.fromFirstOccurrenceOf ("menu:", false, false).replaceCharacter ('_', ' ')));
            return;
        }
        if (name == "plugin-categories")           { logPluginCategories(); return; }
        // The text after the colon is matched as name, slash and format, so
        // "plugin:Tape_Echo/VST3" asks for "Tape Echo/VST3".
        if (name.startsWith ("plugin:"))           { loadDebugPlugin (afterColon (name).replaceCharacter ('_', ' ')); return; }
        if (name.startsWith ("process:"))
        {
            // Nothing is applied when the dialog is confirmed.
            for (const auto& info : context->processRegistry.getDescriptions())
                if (info.id == afterColon (name))
                    showProcessDialog (info, DebugScenes::processParameters (info), [] (const juce::NamedValueSet&) {}, {});
            return;
        }
        // "settings" opens the settings window on its remembered tab, "settings-" + a tab's
        // name ("general", "editing", "audio", "plugins", "ai", "shortcuts", "toolbar") on that tab.
        if (name == "settings")                    { showSettings ({}); return; }
        // Passes the part after the first hyphen, so "settings-audio" hands over "audio".
        if (name.startsWith ("settings-"))         { showSettings (name.fromFirstOccurrenceOf ("-", false, false)); return; }
        if (name == "aisetup")                     { showSetupWindow(); return; }
        if (name == "aitools")                     { showDemucsSettings (*context); return; }
        if (name == "account")                     { AccountPanel::show (*context); return; }
        if (name == "record")                      { showRecordWindow(); return; }
        if (name == "recording")
        {
            // Showing comes first because recordWindow may still be null until then. The check
            // covers the case where it stays null.
            showRecordWindow();
            if (recordWindow != nullptr)
                recordWindow->startRecording();
            return;
        }
        if (name == "trackheaders")
        {
            // Works on a new two-channel document, whatever was open before. The command is sent 3
            // seconds after the call and again at 6, which leaves time to look at the window after
            // each.
            newDocument (2);
            for (const int delay : { 3000, 6000 })
                callLater (delay, [] (VarnApplication& app) { app.context->commandManager.invokeDirectly (showTrackHeaders, false); });
            return;
        }
        if (name == "progress")                    { runProgressTest(); return; }
        if (name == "keychain")
        {
            // Stores a value, reads it, removes it and reads once more, in that order, so the
            // printed line shows the result of each step. If the text still appears after the
            // removal, the removal had no effect.
            const bool stored = SecureStore::set ("selfTest", "hidden 907");
            const auto read = SecureStore::get ("selfTest");
            SecureStore::remove ("selfTest");
            const auto afterRemove = SecureStore::get ("selfTest");
            printError ("KEYCHAIN set " + juce::String (stored ? 1 : 0) + " get '" + read + "' after remove '" + afterRemove + "'\n");
            return;
        }
        // True posts the command to the message loop, so this call returns before it runs. The
        // branches that pass false rely on the opposite: the command has finished when the next
        // line starts.
        if (name == "plugins")                     { commands.invokeDirectly (pluginManager, true); return; }
        if (name == "inspectors")
        {
            // The commands run synchronously, so each step is done before the next begins: a
            // document, a second window, another document, then the inspector. The second window
            // is moved 300 right and 200 down so that it doesn't hide the first.
            commands.invokeDirectly (stereoDocument, false);
            auto& window = createWindow (false);
            window.setTopLeftPosition (window.getPosition() + juce::Point<int> (300, 200));
            commands.invokeDirectly (stereoDocument, false);
            commands.invokeDirectly (inspector, false);
            return;
        }
        if (name == "probe")
        {
            // Just a path that starts with a slash is turned into a file. An unset variable or a
            // relative path becomes an empty juce::File instead, as the constructor from text
            // expects an absolute path.
            const auto folder = juce::SystemStats::getEnvironmentVariable ("VARN_PROBE_DIR", {});
            const auto out = juce::SystemStats::getEnvironmentVariable ("VARN_PROBE_OUT", {});
            const auto report = DebugScenes::probeFolder (folder.startsWithChar ('/') ? juce::File (folder) : juce::File(),
                                                          context->audioFileIO, context->scratch);
            // The report may fail to be written, and the reason then goes to stderr. The
            // application quits in both cases, so a script waiting for it isn't left hanging.
            juce::String error;
            if (! DebugScenes::writeReport (out, report, error))
                printError ("PROBE: no report written: " + error + "\n");
            juce::JUCEApplicationBase::quit();
            return;
        }
        if (name == "manytabs")
        {
            // Runs synchronously, so the 24 documents are created one after another before the
            // call returns.
            for (int i = 0; i < 24; ++i)
                commands.invokeDirectly (stereoDocument, false);
            return;
        }
        if (name == "floatplugin")
        {
            // The command is sent at 4 and at 7 seconds, counted from this call and not from the
            // moment the plug-in has loaded.
            for (const int delay : { 4000, 7000 })
                callLater (delay, [] (VarnApplication& app) { app.context->commandManager.invokeDirectly (floatPluginWindows, false); });
            // The options are copied, changed and handed back whole, so setOptions sees the
            // change. This comes before the plug-in is loaded, so the floating option is already
            // on when its editor opens.
            auto options = context->options;
            options.floatingPluginWindows = true;
            context->setOptions (options);
            // A delay with an editor of its own, as this system has one to hand.
            for (const auto& type : context->knownPluginList.getTypes())
                if (type.name == "ZamDelay")
                {
                    if (pluginUI != nullptr)
                        pluginUI->loadPlugin (0, type);
                    // A plug-in can be listed once for each format it comes in. Stopping at the
                    // first match loads one of them into slot 0.
                    break;
                }
            return;
        }

        // The rest need a document.
        if (editor == nullptr || document == nullptr)
            return;
        // The branches below don't write to this state. They copy it, change the copy and pass
        // that to the document's perform, so an edit goes in as a named step with the current
        // selection.
        const auto state = document->getState();
        const auto rate = state->audio.getSampleRate();
        // Counted in samples, like the positions below, so seconds are multiplied by the rate
        // before they are used.
        const auto length = state->audio.getLength();

        if (name == "playzoomed")
        {
            for (int i = 0; i < 9; ++i)
                editor->invokeDirectly (zoomIn, false);
            editor->invokeDirectly (playPause, false);
            // The front editor is looked up again when the 4 seconds are over. The editor pointer
            // from above isn't captured, because its document may have been closed by then.
            callLater (4000, [] (VarnApplication& app)
            {
                if (auto* front = app.getFrontEditor())
                    front->invokeDirectly (playPause, false);
            });
            return;
        }
        if (name == "markers")
        {
            // Places eight markers 2.5 seconds apart, from 115 to 132.5 seconds. At 44100 Hz the
            // first one lands on sample 5071500. They go in as one edit, since they are all added
            // to the same copy.
            auto changed = *state;
            for (int n = 0; n < 8; ++n)
                changed.markers.addMarker ((juce::int64) ((115.0 + 2.5 * n) * rate), "Marker " + juce::String (n + 1), true);
            document->perform ("markers", std::move (changed), document->getSelection());
            editor->invokeDirectly (zoomOutAll, true);
            return;
        }
        if (name == "perpetual")
        {
            auto changed = *state;
            // The loop covers seconds 60 to 62, which is samples 2646000 to 2734200 at 44100 Hz.
            // It is stored in the document before the looper command is posted, so the looper
            // finds it there.
            const auto start = (juce::int64) (60.0 * rate);
            changed.markers.loop = Loop { { start, juce::jmax (start, (juce::int64) (62.0 * rate)) }, Loop::forward };
            document->perform ("loop", std::move (changed), document->getSelection());
            editor->invokeDirectly (perpetualLooper, true);
            return;
        }
        if (name == "looptuner")
        {
            // Proposes two seconds from a third of the way in: a 90 second file gives 30 to 32
            // seconds. The limit is compared before adding because signed overflow is undefined in
            // C++. A start too close to the limit gives an empty range instead.
            const auto start = length / 3;
            const auto seconds = (juce::int64) (2.0 * rate);
            const auto end = start > std::numeric_limits<juce::int64>::max() - seconds ? start : start + seconds;
            showLoopTuner (*context, *document, { start, end }, [] (juce::Range<juce::int64>) {});
            return;
        }
        if (name == "save")                        { editor->invokeDirectly (saveAs, true); return; }
        if (name == "threshold")                   { editor->invokeDirectly (threshold, true); return; }
        if (name == "signal")                      { showSignalTestWindow (state->audio); return; }
        if (name == "marker")
        {
            // The state is fetched again to find the marker, since the one read above dates from
            // before it was added. Both callbacks are empty, so nothing is done here with what the
            // dialog hands back.
            const auto id = document->addMarker (length / 3, "Verse");
            if (const auto* marker = document->getState()->markers.findMarker (id))
                showMarkerDialog (*context, rate, length, *marker, [] (const Marker&) {}, [] {});
            return;
        }
        if (name == "region")
        {
            // Spans the second quarter of the audio, samples 250 to 500 of 1000. As with the
            // marker, the region is looked up by its id in a freshly fetched state.
            const auto id = document->addRegion ({ length / 4, std::max (length / 4, length / 2) }, "Chorus");
            if (const auto* region = document->getState()->markers.findRegion (id))
                showRegionDialog (*context, rate, length, *region, [] (const Region&) {}, [] {});
            return;
        }
        if (name == "batch")
        {
            // The open file is the batch's first file, so the window shows a list to work on.
            showBatchWindow();
            // A document with no file on disk adds nothing, and the window then opens without it.
            if (batchWindow != nullptr && document->getFile().existsAsFile())
                batchWindow->addFiles ({ document->getFile() });
            return;
        }
    }

    // Runs for about 20 seconds, as 200 steps of 100 milliseconds, and reports fractions from 0 up
    // to 0.995. The outcome is written to the log.
    void VarnApplication::runProgressTest()
    {
        runWithStatus ("Testing Progress",
                       [] (const std::function<bool (double)>& progress, const std::function<void (const juce::String&)>& status)
                       {
                           for (int i = 0; i < 200; ++i)
                           {
                               status (DebugScenes::progressStatus (i));
                               // A false result from progress is the request to cancel. It is
                               // asked for once a step, so the work stops within about a tenth of
                               // a second, and the false returned here is logged as "cancelled".
                               if (! progress (i / 200.0))
                                   return false;
                               juce::Thread::sleep (100);
                           }
                           return true;
                       },
                       [] (bool finished) { Diagnostics::log (juce::String ("Testing Progress: ") + (finished ? "done" : "cancelled")); });
    }

    // Takes its input from two environment variables: the format, VST3 if unset, and the target to
    // look for. Formats with another name are skipped, so an unknown format name prints nothing.
    void VarnApplication::runScanFileTest()
    {
        const auto formatName = juce::SystemStats::getEnvironmentVariable ("VARN_SCAN_FORMAT", "VST3");
        const auto target = juce::SystemStats::getEnvironmentVariable ("VARN_SCAN_FILE", {});

        for (auto* format : context->formatManager.getFormats())
        {
            if (format->getName() != formatName)
                continue;

            juce::StringArray identifiers;
            // A VST3 plug-in is identified by its path, so the target is used as it stands. For
            // other formats the target is part of a plug-in's name: the installed ones are
            // searched without regard to case, and the first three matches are taken.
            if (formatName == "VST3")
                identifiers.add (target);
            else
                for (const auto& id : format->searchPathsForPlugins ({}, true, false))
                    if (identifiers.size() < 3 && format->getNameOfPluginFromIdentifier (id).containsIgnoreCase (target))
                        identifiers.add (id);

            // One scanner serves all the identifiers and is told once, after the last, that the
            // scan is finished. The summary is read after that.
            auto scanner = PluginScanner::createOutOfProcessScanner();
            for (const auto& id : identifiers)
            {
                juce::OwnedArray<juce::PluginDescription> results;
                // False stands for a plug-in that brought the scan down, which differs from one
                // that was read but holds no types: that prints "ok, 0 plug-ins".
                const bool ok = scanner->findPluginTypesFor (*format, results, id);
                printError ("SCANFILE " + id + ": " + (ok ? "ok" : "crashed") + ", " + juce::String (results.size()) + " plug-ins\n");
                // The line above gives the full count, while at most eight names are listed.
                for (int i = 0; i < juce::jmin (8, results.size()); ++i)
                    printError ("SCANFILE   " + results[i]->name + " (" + results[i]->category + ")\n");
            }
            scanner->scanFinished();
            printError ("SCANFILE summary: " + PluginScanner::describeLastScan().replace ("\n", " | ") + "\n");
        }
    }

    // Logs the category worked out for each known effect next to the one it reports itself, then
    // the insert menu, so the two can be compared. Instruments are left out of the list.
    void VarnApplication::logPluginCategories()
    {
        // Fetched once, because getCategory takes the whole list along with the type in question.
        const auto known = context->knownPluginList.getTypes();
        for (const auto& type : known)
        {
            if (type.isInstrument)
                continue;
            Diagnostics::log ("Category: " + PluginCatalog::getName (PluginCatalog::getCategory (type, known)) + " | " + type.name
                              + " | " + type.manufacturerName + " | " + type.pluginFormatName + " | " + type.category);
        }
        if (pluginUI != nullptr)
            logMenu (pluginUI->createInsertMenu (0), {});
    }

    void VarnApplication::loadDebugPlugin (const juce::String& query)
    {
        // The built-in description is the fallback. A known plug-in replaces it when its name, a
        // slash and its format equal the query exactly, including case.
        auto description = BuiltInPlugin::describe (query);
        for (const auto& type : context->knownPluginList.getTypes())
            if (type.name + "/" + type.pluginFormatName == query)
            {
                description = type;
                break;
            }
        if (pluginUI == nullptr)
            return;
        pluginUI->loadPlugin (0, description);

        auto* chain = context->getInserts();
        // The cast gives null when slot 0 is empty or holds another kind of plug-in, so the
        // settings below reach a BrimtonePlugin and nothing else.
        auto* brimtone = chain != nullptr ? dynamic_cast<BrimtonePlugin*> (chain->getPlugin (0)) : nullptr;
        if (brimtone == nullptr)
            return;
        // A curve that uses every band shape.
        const std::pair<const char*, float> settings[] = {
            { "b1Shape", 5.0f }, { "b1Freq", 60.0f }, { "b2Shape", 2.0f }, { "b2Gain", 4.0f },
            { "b3Gain", -6.0f }, { "b4Gain", 8.0f }, { "b4Q", 4.0f }, { "b5Shape", 3.0f },
            { "b5Gain", -5.0f }, { "b6Shape", 4.0f }, { "b6Freq", 14000.0f },
        };
        // Sets the listed parameters by their ids. The others aren't touched by this loop.
        for (const auto& [id, value] : settings)
            brimtone->set (id, value);
    }
}
