/*
 * Defines the application's commands and connects them to JUCE's command manager. A static table
 * holds the fixed commands, each row with its texts, default key and functions for performing,
 * enabling and ticking; insert slots and Inspector sections get commands computed from their
 * index. registerCommands describes everything to the manager, after which getCommandInfo answers
 * for the current state and perform carries a command out, both trying the table first and the
 * computed ids next. Most state lives in the context's options, which are changed through one
 * helper that also refreshes the menus. The context may be null, and then only descriptions and
 * the base class's commands work.
 */
#include "ui/shell/VarnApplication.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/InspectorLayout.h"
#include "app/KeyboardShortcuts.h"
#include "app/ProgramIdentity.h"
#include "controls/dialogs/AccountPanel.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ReportDialogs.h"
#include "controls/dialogs/UpdateCheck.h"
#include "controls/plugins/PluginUI.h"
#include "document/Localization.h"
#include "editor/DocumentEditor.h"
#include "plugins/InsertChain.h"
#include "processing/ProcessRegistry.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/UserGuide.h"

namespace varn
{
    namespace
    {
        namespace Id = CommandIds;
        using App = VarnApplication;
        using Info = juce::ApplicationCommandInfo;
        using Options = AppContext::Options;
        using Flag = bool Options::*;

        // Changes options by editing a copy and handing the whole set back through setOptions, so
        // the context receives one finished change and not a field altered behind its back. The
        // status call comes last because listeners then ask getCommandInfo again, and the ticks
        // must be read from the new options.
        void changeOptions (AppContext& context, const std::function<void (Options&)>& change)
        {
            auto options = context.options;
            change (options);
            context.setOptions (options);
            context.commandManager.commandStatusChanged();
        }

        // A command whose tick is an option of its own, inverted by performing it.
        template <Flag flag>
        void flip (App& app, const AppContext&)
        {
            // The flag is a template argument, so the lambda captures nothing and each
            // instantiation is an ordinary function that a table row can name directly. The value
            // is inverted on the copy: a flag that was true is stored as false.
            changeOptions (*app.getContext(), [] (Options& o) { o.*flag = ! (o.*flag); });
        }

        // The counterpart of flip for the same flag. A row has to name the same option in both, or
        // its tick would show a different setting from the one it changes.
        template <Flag flag>
        void tick (const App&, const AppContext& context, Info& info)
        {
            info.setTicked (context.options.*flag);
        }

        // Stores the tool as a number, 0 to 2 in the rows below. The Next Tool row steps through
        // the same numbers with (tool + 1) % 3, so 0 goes to 1, 1 to 2, and 2 back to 0. A fourth
        // tool needs its own row and a new divisor there.
        template <int tool>
        void useTool (App& app, const AppContext&)
        {
            changeOptions (*app.getContext(), [] (Options& o) { o.tool = tool; });
        }

        // Compares the one stored number with the row's own, so the three tool rows behave like
        // radio buttons: choosing one clears the tick of the others without further code.
        template <int tool>
        void tickTool (const App&, const AppContext& context, Info& info)
        {
            info.setTicked (context.options.tool == tool);
        }

        // The page name is a template argument, which lets a row name the finished function
        // without a lambda. Such an argument must point to an object with static storage and
        // cannot be a string literal, which is why the names are kept as arrays below.
        template <const char* page>
        void showSettingsPage (App& app, const AppContext&)
        {
            app.showSettings (page);
        }

        // These arrays are passed by address to showSettingsPage. Their text reaches showSettings
        // unchanged, so it has to match the page names used there.
        constexpr char toolbarPage[] = "toolbar", audioPage[] = "audio", editingPage[] = "editing",
                       shortcutsPage[] = "shortcuts", aiPage[] = "ai", generalPage[] = "general", noPage[] = "";
        constexpr char quickStartTopic[] = "varn-8-quick-start", whatsNewTopic[] = "What's New", noTopic[] = "";

        // Works like showSettingsPage, with the topic array's text passed on to showGuide.
        template <const char* topic>
        void showGuideAt (App& app, const AppContext&)
        {
            app.showGuide (topic);
        }
    }

    //==============================================================================
    const std::vector<VarnApplication::CommandRow>& VarnApplication::getCommandRows()
    {
        // clang-format off
        static const std::vector<CommandRow> rows {
            //==========================================================================
            // Documents and the program's windows
            { Id::monoDocument, "Mono Document", "Cmd+N", "File", nullptr, [] (App& a, const AppContext&) { a.newDocument (1); } },
            { Id::stereoDocument, "Stereo Document", "Cmd+Shift+N", "File", nullptr, [] (App& a, const AppContext&) { a.newDocument (2); } },
            { Id::open, "Open...", "Cmd+O", "File", nullptr, [] (App& a, const AppContext&) { a.showOpenDialog(); } },
            { Id::closeAll, "Close All", "Cmd+Option+W", "File", [] (const App& a, const AppContext&) { return a.getNumDocuments() > 0; },
              [] (App& a, const AppContext&) { a.closeAllWindows ([] (bool) {}); } },
            { Id::audioSettings, "Audio Settings...", "", "Audio", nullptr, showSettingsPage<audioPage> },
            { Id::pluginManager, "Plug-In Manager...", "", "Plug-Ins", nullptr, [] (App& a, const AppContext&) { if (a.pluginUI != nullptr) a.pluginUI->showPluginManager(); } },
            { Id::blendingSettings, "Blending Settings...", "", "Options", nullptr, showSettingsPage<editingPage> },
            { Id::colours, "Colors...", "", "Options", nullptr, showSettingsPage<generalPage> },
            { Id::settings, "Settings...", "Cmd+,", "Options", nullptr, showSettingsPage<noPage> },
            { Id::account, "Mirewold Account...", "", "Options", nullptr, [] (App& a, const AppContext&) { AccountPanel::show (*a.context); } },
            { Id::keyboardShortcuts, "Keyboard Shortcuts...", "", "Options", nullptr, showSettingsPage<shortcutsPage> },
            { Id::ffmpegSettings, "FFmpeg...", "", "Options", nullptr, showSettingsPage<aiPage> },
            { Id::aiSetup, "AI Setup...", "", "Options", nullptr, [] (App& a, const AppContext&) { a.showSetupWindow(); } },
            { Id::about, "About Varn 8", "", "Help", nullptr, [] (App& a, const AppContext&) { a.showAbout(); } },
            { Id::sendDiagnosticReport, "Send Diagnostic Report...", "", "Help", nullptr, [] (App& a, const AppContext&) { showDiagnosticReport (*a.context, false); } },
            { Id::quickStart, "Varn 8 Quick Start", "", "Help", nullptr, showGuideAt<quickStartTopic> },
            { Id::whatsNew, "What's New in Varn 8", "", "Help", nullptr, showGuideAt<whatsNewTopic> },
            { Id::userGuide, "Varn 8 User Guide", "", "Help", nullptr, showGuideAt<noTopic> },
            { Id::metersSettings, "Meters Settings...", "", "Audio", nullptr, showSettingsPage<audioPage> },
            { Id::clearClipboard, "Clear Clipboard", "", "Edit", [] (const App&, const AppContext& c) { return c.clipboard.audio.getLength() > 0; },
              [] (App& a, const AppContext&)
              {
                  // The row is enabled only while the clipboard holds audio, so emptying it makes
                  // the command unavailable. The refresh must follow the assignment, or the menus
                  // would be told to look while the old length is still there.
                  a.context->clipboard = {};
                  a.context->commandManager.commandStatusChanged();
              } },

            //==========================================================================
            // Options
            { Id::useLoopInPlayback, "Use Loop in Playback", "Cmd+L", "Options", nullptr, flip<&Options::loopPlayback>, tick<&Options::loopPlayback> },
            { Id::loopSelections, "Loop Selections", "", "Options", nullptr, flip<&Options::loopSelections>, tick<&Options::loopSelections> },
            { Id::doubleClickPlays, "Double-Click Starts Playback", "", "Options", nullptr, flip<&Options::doubleClickPlays>, tick<&Options::doubleClickPlays> },
            { Id::scrollDuringPlay, "Scroll During Play", "", "Options", nullptr, flip<&Options::scrollDuringPlay>, tick<&Options::scrollDuringPlay> },
            { Id::showOverview, "Show Overview", "Cmd+Shift+,", "Options", nullptr, flip<&Options::showOverview>, tick<&Options::showOverview> },
            { Id::showOverviewMarkers, "Show Markers in Overview", "", "Options", nullptr, flip<&Options::showOverviewMarkers>, tick<&Options::showOverviewMarkers> },
            { Id::showTrackHeaders, "Show Track Headers", "", "Options", nullptr, [] (App& a, const AppContext&) { a.toggleTrackHeaders(); },
              [] (const App& a, const AppContext& c, Info& info)
              {
                  // The tick shows what the front document really displays, since its headers can
                  // differ from the option. The option decides only when no editor is in front.
                  // toggleTrackHeaders reads the state in the same way, so the tick and the action
                  // agree.
                  auto* editor = a.getFrontEditor();
                  info.setTicked (editor != nullptr ? editor->trackHeaders.isVisible() : c.options.showTrackHeaders);
              } },
            { Id::showTranscriptLane, "Show Transcript Lane", "", "Options", nullptr, flip<&Options::showTranscriptLane>, tick<&Options::showTranscriptLane> },
            { Id::showProblemsLane, "Show Problems Lane", "", "Options", nullptr, flip<&Options::showProblemsLane>, tick<&Options::showProblemsLane> },
            { Id::showMusicAnalysis, "Show Music Analysis", "", "Options", nullptr, flip<&Options::showChords>, tick<&Options::showChords> },
            { Id::showMarkerTimes, "Show Marker Times", "", "Options", nullptr, flip<&Options::showMarkerTimes>, tick<&Options::showMarkerTimes> },
            { Id::showCursorInfo, "Show Cursor Info", "", "Options", nullptr, flip<&Options::showCursorInfo>, tick<&Options::showCursorInfo> },
            { Id::bestSeparation, "Best Separation Quality (Slower)", "", "Options", nullptr, flip<&Options::bestSeparation>, tick<&Options::bestSeparation> },
            { Id::transcribeAutomatically, "Transcribe Speech Automatically", "", "Options", nullptr, flip<&Options::transcribeAutomatically>, tick<&Options::transcribeAutomatically> },
            { Id::blending, "Blending", "Cmd+Shift+B", "Options", nullptr,
              [] (App& a, const AppContext&) { changeOptions (*a.context, [] (Options& o) { o.blend.enabled = ! o.blend.enabled; }); },
              [] (const App&, const AppContext& c, Info& info) { info.setTicked (c.options.blend.enabled); } },
            { Id::autoLatencyBounce, "Auto-Adjust Bounce for Latency", "", "Options", nullptr, flip<&Options::autoLatencyBounce>, tick<&Options::autoLatencyBounce> },
            { Id::openDialogAtLaunch, "\xe2\x80\x9cOpen\xe2\x80\x9d Dialog after Launch", "", "Options", nullptr, flip<&Options::openDialogAtLaunch>, tick<&Options::openDialogAtLaunch> },
            { Id::openSurroundSets, "Open Split Mono Files as One Document", "", "Options", nullptr, flip<&Options::openSurroundSets>, tick<&Options::openSurroundSets> },

            //==========================================================================
            // Plug-ins
            { Id::floatPluginWindows, "Float Plug-In Windows", "", "Plug-Ins", nullptr, flip<&Options::floatingPluginWindows>, tick<&Options::floatingPluginWindows> },
            { Id::writeAutomation, "Write Automation", "", "Plug-Ins", nullptr, flip<&Options::writeAutomation>, tick<&Options::writeAutomation> },
            { Id::bypassAllInserts, "Bypass All Inserts", "", "Plug-Ins", nullptr,
              [] (App& a, const AppContext&)
              {
                  // This row has no enabling condition, so it can be performed while there is no
                  // insert chain; then nothing is changed and only the menus are refreshed.
                  if (auto* chain = a.context->getInserts())
                      chain->setBypassAll (! chain->isBypassAll());
                  a.context->commandManager.commandStatusChanged();
              },
              [] (const App& a, const AppContext&, Info& info)
              {
                  // Without a chain the tick is cleared explicitly.
                  auto* chain = a.context->getInserts();
                  info.setTicked (chain != nullptr && chain->isBypassAll());
              } },
            { Id::quickInsert, "Quick Insert...", "Cmd+Shift+I", "Plug-Ins", [] (const App& a, const AppContext&) { return a.getFrontEditor() != nullptr; },
              [] (App& a, const AppContext&) { if (a.pluginUI != nullptr) a.pluginUI->quickInsert(); } },
            { Id::applyPlugin, "Apply Plug-In...", "", "DSP",
              [] (const App& a, const AppContext&)
              {
                  // Applying needs four things at once: the plug-in interface, a front document,
                  // no processing under way in it, and audio longer than zero. The pointer tests
                  // come first because the later ones read through the editor.
                  auto* editor = a.getFrontEditor();
                  return a.pluginUI != nullptr && editor != nullptr && ! editor->processing
                         && editor->getDocument().getState()->audio.getLength() > 0;
              },
              [] (App& a, const AppContext&) { a.browseApplyPlugin(); } },
            { Id::saveInsertSet, "Save Insert Set...", "", "Plug-Ins",
              [] (const App& a, const AppContext&)
              {
                  // There must be a chain with at least one insert, as an empty set would leave
                  // nothing to save. The action tests pluginUI again before using it.
                  auto* chain = a.context->getInserts();
                  return a.pluginUI != nullptr && chain != nullptr && chain->hasAnyInserts();
              },
              [] (App& a, const AppContext&) { if (a.pluginUI != nullptr) a.pluginUI->saveInsertSet(); } },

            //==========================================================================
            // Updates, the toolbar and the windows
            { Id::checkForUpdatesAtLaunch, "Check for Updates at Launch", "", "Options", nullptr, flip<&Options::checkForUpdates>, tick<&Options::checkForUpdates> },
            { Id::checkForUpdates, "Check for Updates...", "", "Help", nullptr, [] (App& a, const AppContext&) { varn::checkForUpdates (*a.context, true); } },
            { Id::autoSnap, "Auto Snap", "", "Options", nullptr, flip<&Options::autoSnap>, tick<&Options::autoSnap> },
            { Id::toolbar, "Toolbar", "", "Window", nullptr, flip<&Options::showToolbar>, tick<&Options::showToolbar> },
            { Id::customizeToolbar, "Customize Toolbar...", "", "Window", nullptr, showSettingsPage<toolbarPage> },
            { Id::transport, "Transport", "", "Window", nullptr, flip<&Options::showTransport>, tick<&Options::showTransport> },
            { Id::floatingBars, "Floating Toolbar and Transport", "", "Window", nullptr, flip<&Options::floatingBars>, tick<&Options::floatingBars> },
            { Id::openInNewWindows, "Open Documents in New Windows", "", "Window", nullptr, flip<&Options::openInNewWindows>, tick<&Options::openInNewWindows> },
            { Id::tileWindows, "Tile Windows", "", "Window", [] (const App& a, const AppContext&) { return ! a.getArrangeableWindows().empty(); },
              [] (App& a, const AppContext&) { a.tileWindows(); } },
            { Id::cascadeWindows, "Cascade Windows", "", "Window", [] (const App& a, const AppContext&) { return ! a.getArrangeableWindows().empty(); },
              [] (App& a, const AppContext&) { a.cascadeWindows(); } },
            { Id::inspector, "Inspector", "Cmd+I", "Window", nullptr,
              [] (App& a, const AppContext&)
              {
                  // The new state is taken from the front window's own component, not from the
                  // option, so a window that differs from the option still toggles from what the
                  // user sees. The refresh then updates the tick.
                  auto& component = a.frontWindow().getMainComponent();
                  component.setInspectorShown (! component.isInspectorShown());
                  a.context->commandManager.commandStatusChanged();
              },
              [] (const App& a, const AppContext& c, Info& info)
              {
                  // The tick uses the search that can return null, because menus also ask while no
                  // window is open. The stored option stands in for the window in that case.
                  auto* window = a.findFrontWindow();
                  info.setTicked (window != nullptr ? window->getMainComponent().isInspectorShown() : c.options.showInspector);
              } },
            { Id::nextDocument, "Next Document", "Ctrl+Tab", "Window", nullptr, [] (App& a, const AppContext&) { a.frontWindow().getMainComponent().showNextDocument (1); } },
            { Id::previousDocument, "Previous Document", "Ctrl+Shift+Tab", "Window", nullptr, [] (App& a, const AppContext&) { a.frontWindow().getMainComponent().showNextDocument (-1); } },
            { Id::record, "Record...", "Cmd+R", "Audio", nullptr, [] (App& a, const AppContext&) { a.showRecordWindow(); } },
            { Id::batchFileProcessor, "Batch File Processor...", "Cmd+B", "File", nullptr, [] (App& a, const AppContext&) { a.showBatchWindow(); } },

            //==========================================================================
            // Tools
            { Id::selectTool, "Select Tool", "", "Action", nullptr, useTool<0>, tickTool<0> },
            { Id::pencilTool, "Pencil Tool", "", "Action", nullptr, useTool<1>, tickTool<1> },
            { Id::moveTool, "Move Tool", "", "Action", nullptr, useTool<2>, tickTool<2> },
            { Id::nextTool, "Next Tool", "Escape", "Action", nullptr,
              [] (App& a, const AppContext& c) { changeOptions (*a.context, [next = (c.options.tool + 1) % 3] (Options& o) { o.tool = next; }); } },
        };
        // clang-format on
        return rows;
    }

    //==============================================================================
    // The generated commands: each insert slot's editor and bypass, and each Inspector section.
    bool VarnApplication::describeGeneratedCommand (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        // Fills every field that matters afresh, including flags and key presses, so an info
        // object that was used before keeps no tick, disabled state or shortcut from its last
        // command. Callers add a default key only after this.
        const auto fill = [&] (const juce::String& shortName, const juce::String& description, const juce::String& category)
        {
            info.commandID = id;
            info.shortName = shortName;
            info.description = description;
            info.categoryName = category;
            info.flags = 0;
            info.defaultKeypresses.clear();
        };

        // Each decoder returns a number from 0 up when the id belongs to its group and a negative
        // one otherwise, so the tests can be tried in turn and the result used as an index.
        if (const int slot = Id::getInsertEditorSlot (id); slot >= 0)
        {
            // Slots count from 0 in the code and from 1 in the texts, so slot 0 is shown as Insert
            // 1.
            const int n = slot + 1;
            // The short name is translated for menus, while the description stays in English.
            // findCommandByName compares descriptions, so translating this one would stop the
            // command from being found by its English name.
            fill (tr ("Insert {0} Editor", n), "Insert " + juce::String (n) + " Editor", "Window");
            // The key is the digit of the shown number: slot 0 gives '0' + 1, which is '1', so the
            // default is Cmd+1, or Ctrl+1 where Ctrl is the command modifier. The sum yields a
            // digit only while n is at most 9.
            info.defaultKeypresses.add (juce::KeyPress ('0' + n, juce::ModifierKeys::commandModifier, 0));
            return true;
        }
        if (const int slot = Id::getInsertBypassSlot (id); slot >= 0)
        {
            const int n = slot + 1;
            fill (tr ("Bypass Insert {0}", n), "Bypass Insert " + juce::String (n), "Plug-Ins");
            return true;
        }
        if (const int k = Id::getInspectorSectionIndex (id); k >= 0)
        {
            // The id is tied to the key's position in this list, so reordering the keys gives
            // existing ids to other sections. The key is translated by itself first and then
            // placed in the translated pattern.
            const auto& key = InspectorLayout::getSectionKeys()[k];
            fill (tr ("{0} Section", tr (key)), key + " Section", "Window");
            return true;
        }
        // False tells the caller that the id belongs to no generated group; info is then left
        // untouched.
        return false;
    }

    juce::Array<juce::CommandID> VarnApplication::getGeneratedCommands()
    {
        // Builds ids by adding an index to the first id of each group, the reverse of what
        // describeGeneratedCommand decodes. A new group needs an entry here and there, as well as
        // in getCommandInfo and perform, to be listed, described and carried out.
        juce::Array<juce::CommandID> list;
        for (int slot = 0; slot < Id::numInsertSlots; ++slot)
        {
            list.add (Id::firstInsertEditor + slot);
            list.add (Id::firstInsertBypass + slot);
        }
        for (int k = 0; k < InspectorLayout::getSectionKeys().size(); ++k)
            list.add (Id::firstInspectorSection + k);
        return list;
    }

    namespace
    {
        // The class library's quit, named as a Linux program's last menu item is.
        void describeQuit (juce::ApplicationCommandInfo& info)
        {
            // Used for registration as well as for the search by name, so both see the same text.
            // setInfo leaves the key presses alone, so the shortcut is added separately.
            info.setInfo (tr ("Quit Varn"), tr ("Quit Varn"), "Application", 0);
            info.defaultKeypresses.add (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0));
        }
    }

    // Gives the plain description of a command without its tick or enabled state, so it needs no
    // context and no open document. It covers the application's rows, the editor's rows and the
    // generated commands; quit and the processes return false here and are handled separately by
    // findCommandByName.
    bool VarnApplication::describeAnyCommand (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        if (const auto* row = findRow (getCommandRows(), id))
        {
            row->describe (info);
            return true;
        }
        if (const auto* row = DocumentEditor::findCommandRow (id))
        {
            row->describe (info);
            return true;
        }
        return describeGeneratedCommand (id, info);
    }

    // Finds a command id from a written name, with 0 meaning no match. Groups are tried in a fixed
    // order, quit, application rows, generated commands, editor rows and then processes, and the
    // first match wins, so a name used twice leads to the earlier group.
    int VarnApplication::findCommandByName (const juce::String& name)
    {
        // Both the wanted name and each candidate pass through getLinkName, so they are compared
        // in the same form. A name that comes out empty is rejected at once, before it could equal
        // a candidate that also comes out empty.
        const auto wanted = UserGuide::getLinkName (name);
        if (wanted.isEmpty())
            return 0;
        // Quit comes from the base class and has no row in either table, so it is described and
        // compared on its own.
        juce::ApplicationCommandInfo quit (juce::StandardApplicationCommandIDs::quit);
        describeQuit (quit);
        if (UserGuide::getLinkName (quit.description) == wanted)
            return quit.commandID;
        juce::Array<juce::CommandID> ids;
        for (const auto& row : getCommandRows())
            ids.add (row.id);
        ids.addArray (getGeneratedCommands());
        for (const auto& row : DocumentEditor::getCommandRows())
            ids.add (row.id);
        for (const auto id : ids)
        {
            // A new object for each id keeps one command's description from being compared under
            // the next id.
            juce::ApplicationCommandInfo info (id);
            describeAnyCommand (id, info);
            if (UserGuide::getLinkName (info.description) == wanted)
                return id;
        }

        // The processes' commands follow the built-in set's order, which is the set the
        // application installs; they are found by their English menu name.
        static const auto processes = ProcessRegistry::createWithBuiltIns().getDescriptions();
        // The position in the list decides the id, exactly as in registerCommands: the entry with
        // i = 2 is firstProcess + 2. The list is static, so the registry is built on the first
        // search that gets this far and reused afterwards.
        for (size_t i = 0; i < processes.size(); ++i)
            if (UserGuide::getLinkName (processes[i].title) == wanted)
                return Id::firstProcess + (int) i;
        return 0;
    }

    //==============================================================================
    void VarnApplication::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        // The base class contributes quit. The editor's and the processes' commands are not listed
        // here, because this object does not perform them; registerCommands adds them to the
        // manager by itself.
        juce::JUCEApplication::getAllCommands (commands);
        for (const auto& row : getCommandRows())
            commands.add (row.id);
        commands.addArray (getGeneratedCommands());
    }

    // Answers the command manager in two stages: first the fixed description, which works without
    // a context, then the tick, enabled state and live names, which need one.
    void VarnApplication::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        if (id == juce::StandardApplicationCommandIDs::quit)
        {
            describeQuit (info);
            return;
        }

        // The row is kept because it is needed again below. Anything not in the table is treated
        // as a generated command.
        const auto* row = findRow (getCommandRows(), id);
        if (row != nullptr)
            row->describe (info);
        else
            describeGeneratedCommand (id, info);
        // Commands can still be described without a context, but there is no state to read, so the
        // result stays as the description left it.
        if (context == nullptr)
            return;

        if (row != nullptr)
        {
            // Both functions are optional. A row without follow gets no tick from here, and one
            // without enabledWhen keeps the enabled state given by its description.
            if (row->follow != nullptr)
                row->follow (*this, *context, info);
            if (row->enabledWhen != nullptr)
                info.setActive (row->enabledWhen (*this, *context));
            return;
        }

        // The chain may be null, so each use below tests it first.
        auto* chain = context->getInserts();
        if (const int slot = Id::getInsertEditorSlot (id); slot >= 0)
        {
            // The live name replaces the general one only in shortName, and the English
            // description is kept for the search by name. With a plug-in called Echo in slot 0 the
            // menu reads Insert 1: Echo, and with an empty slot Insert 1.
            auto* plugin = chain != nullptr ? chain->getPlugin (slot) : nullptr;
            info.shortName = plugin != nullptr ? tr ("Insert {0}: {1}", slot + 1, plugin->getName()) : tr ("Insert {0}", slot + 1);
            // Opening an editor needs a loaded plug-in as well as a host that has insert windows.
            // The tick is asked of the host separately, so it follows the window and not the
            // plug-in.
            info.setActive (plugin != nullptr && context->host().hasInsertWindows());
            info.setTicked (context->host().isInsertEditorShown (slot));
        }
        else if (const int bypass = Id::getInsertBypassSlot (id); bypass >= 0)
        {
            // Bypass is offered only for a slot that holds a plug-in. A missing chain gives a
            // disabled command without a tick.
            info.setActive (chain != nullptr && chain->getPlugin (bypass) != nullptr);
            info.setTicked (chain != nullptr && chain->isBypassed (bypass));
        }
        else if (const int k = Id::getInspectorSectionIndex (id); k >= 0)
        {
            // The layout stores the sections that are hidden, so the tick is the opposite of
            // membership: a key absent from the list counts as shown.
            info.setTicked (! context->options.inspectorLayout.hidden.contains (InspectorLayout::getSectionKeys()[k]));
        }
    }

    // Carries out a command in the same order in which getCommandInfo describes it. True means the
    // command was dealt with here; ids that match no group go to the base class, which performs
    // quit.
    bool VarnApplication::perform (const InvocationInfo& invocation)
    {
        const int id = invocation.commandID;
        // Rows and generated commands work on the context, so without one only the base class's
        // commands can run.
        if (context == nullptr)
            return juce::JUCEApplication::perform (invocation);

        // A known row counts as handled even if it has no action, which keeps the id from falling
        // through to the groups below.
        if (const auto* row = findRow (getCommandRows(), id))
        {
            if (row->perform != nullptr)
                row->perform (*this, *context);
            return true;
        }
        if (const int slot = Id::getInsertEditorSlot (id); slot >= 0)
        {
            context->host().toggleInsertEditor (slot);
            return true;
        }
        if (const int slot = Id::getInsertBypassSlot (id); slot >= 0)
        {
            // The bypass is inverted from the chain's own state. Without a chain nothing changes,
            // yet the command still counts as handled.
            if (auto* chain = context->getInserts())
                chain->setBypassed (slot, ! chain->isBypassed (slot));
            context->commandManager.commandStatusChanged();
            return true;
        }
        if (const int k = Id::getInspectorSectionIndex (id); k >= 0)
        {
            // Passes the key and not the index, the same key that getCommandInfo looks up in the
            // hidden list for the tick.
            toggleInspectorSection (InspectorLayout::getSectionKeys()[k]);
            return true;
        }
        return juce::JUCEApplication::perform (invocation);
    }

    void VarnApplication::toggleTrackHeaders()
    {
        // The front document's headers change at once; the option keeps the new state.
        auto* editor = getFrontEditor();
        // Inverts what the user sees. If the option is on but the front document's headers are
        // hidden, shown becomes true: the headers appear and the option stays on. Inverting the
        // option instead would have turned it off.
        const bool shown = ! (editor != nullptr ? editor->trackHeaders.isVisible() : context->options.showTrackHeaders);
        if (editor != nullptr)
            editor->showTrackHeadersHere (shown);
        changeOptions (*context, [shown] (Options& o) { o.showTrackHeaders = shown; });
    }

    void VarnApplication::browseApplyPlugin()
    {
        auto* editor = getFrontEditor();
        if (pluginUI == nullptr || editor == nullptr)
            return;
        // The choice is handed over through a callback, and the document may be closed before it
        // runs. SafePointer becomes null when the component is deleted, so a late choice is
        // dropped instead of reaching a dead editor.
        juce::Component::SafePointer<DocumentEditor> weak (editor);
        pluginUI->browseApply ([weak] (const juce::PluginDescription& description)
        {
            if (weak != nullptr)
                weak->tools.applyPlugin (description);
        });
    }

    void VarnApplication::showAbout()
    {
        // JUCE reports its version as text of the form JUCE vX.Y.Z. Taking what follows the first
        // lower-case v, without the v itself, leaves X.Y.Z for the sentence below.
        const auto juceVersion = juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false);
        juce::StringArray paragraphs { tr ("Version {0} (build {1})", juce::String (ProgramIdentity::version),
                                           juce::String (ProgramIdentity::buildNumber)),
                                       tr ("The Varn audio editor, from Mirewold."),
                                       tr ("Built with JUCE {0}.", juceVersion) };
        showAlert (juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle (ProgramIdentity::applicationName)
                       .withMessage (paragraphs.joinIntoString ("\n\n"))
                       .withButton (tr ("OK")),
                   nullptr);
    }

    //==============================================================================
    void VarnApplication::registerCommands()
    {
        // Must run once the context exists, since everything here is registered with its manager.
        // The shortcuts come last because they work on commands the manager already knows.
        auto& commands = context->commandManager;
        // The manager calls getAllCommands and then getCommandInfo on this object, which brings in
        // quit, the table rows and the generated commands.
        commands.registerAllCommandsForTarget (this);

        // The editor's rows are static, so its commands can be made known, with names and default
        // keys, before any document is open. They start inactive because no editor is there yet to
        // perform them.
        for (const auto& row : DocumentEditor::getCommandRows())
        {
            juce::ApplicationCommandInfo info (row.id);
            row.describe (info);
            info.setActive (false);
            commands.registerCommand (info);
        }

        const auto& processes = context->processRegistry.getDescriptions();
        // The id is the first process id plus the position, the rule findCommandByName relies on.
        // If the order here differed from the built-in set, a name found there would start another
        // process.
        for (size_t i = 0; i < processes.size(); ++i)
        {
            juce::ApplicationCommandInfo info (Id::firstProcess + (int) i);
            // The title is translated for the menu and kept in English as the description.
            info.setInfo (tr (processes[i].title), processes[i].title, "DSP", 0);
            info.setActive (false);
            commands.registerCommand (info);
        }

        // Created only after all three groups are registered, so the saved keys are restored onto
        // a complete set of commands.
        shortcuts = std::make_unique<KeyboardShortcuts> (commands, context->processRegistry, context->getSettings());
        restoreKeyboardShortcuts();
    }

    void VarnApplication::restoreKeyboardShortcuts()
    {
        // The shortcuts object does not exist until registerCommands has created it; an earlier
        // call does nothing.
        if (shortcuts != nullptr)
            shortcuts->restore();
    }

    void VarnApplication::saveKeyboardShortcuts()
    {
        if (shortcuts != nullptr)
            shortcuts->save();
    }

    void VarnApplication::setPlainShortcutsSuspended (bool suspend)
    {
        // Before registration there are no shortcuts to suspend, and the request is not remembered
        // for later.
        if (shortcuts != nullptr)
            shortcuts->setPlainShortcutsSuspended (suspend);
    }
}
