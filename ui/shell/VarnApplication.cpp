/*
 * Brings the program up, runs its delayed start-up work and takes it down again, with the
 * AppContext as the state that everything here hangs on. A start can end early, as a scan worker,
 * as a second start that hands its words to the running program, or as a headless scan; otherwise
 * it goes on to build menus, windows and the static callbacks that other parts use to reach this
 * object. The order is a chain of dependencies: the log before the context, the context before
 * whatever takes a reference to it, the commands before the menus that list them. Work from
 * timers, signals or another process comes back through the message loop and looks the application
 * up again instead of keeping a pointer to it. shutdown undoes the start largely in reverse and
 * copes with one that stopped halfway.
 */
#include "ui/shell/VarnApplication.h"
#include "ui/shell/CommandLine.h"

#include "controls/setup/SetupWindow.h"
#include "app/AppContext.h"
#include "app/KeyboardShortcuts.h"
#include "app/Profiling.h"
#include "app/ProgramIdentity.h"
#include "app/UsageStats.h"
#include "audio/SavingSibling.h"
#include "app/look/WaveformTheme.h"
#include "ui/shell/ActivateOnClick.h"
#include "ui/shell/PointerWatch.h"
#include "ui/shell/FocusLog.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuBarHelp.h"
#include "document/Diagnostics.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "editor/DocumentEditor.h"
#include "effects/builtins/NoiseReductionPlugin.h"
#include "controls/effects/BuiltInEditors.h"
#include "plugins/PluginScanner.h"
#include "platform/gui/FloatingPanel.h"
#include "platform/InstanceChannel.h"
#include "platform/QuitSignals.h"
#include "platform/gui/PluginKeys.h"
#include "platform/gui/XEventPump.h"
#include "controls/plugins/PluginUI.h"
#include "ui/FloatingBars.h"
#include "controls/dialogs/ReportDialogs.h"
#include "controls/dialogs/UpdateCheck.h"
#include "ui/FloatingSections.h"
#include "controls/ShortcutForwarder.h"
#include "ui/KeyWindowWatch.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/HelpWindow.h"
#include "ui/RecordWindow.h"
#include "controls/batch/BatchWindow.h"
#include "ui/Rendering.h"
#include "ui/ScreenPlacement.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/dialogs/ModalDismissal.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/SettingsWindow.h"
#include "controls/dialogs/WaveformColors.h"

#include <thread>

namespace varn
{
    // A juce::Timer that runs a function given from outside, so a repeating check needs no class
    // of its own. It goes on firing on the message thread until stopped or destroyed, so what the
    // function captures has to outlive it.
    class VarnApplication::CallbackTimer final : public juce::Timer
    {
    public:
        explicit CallbackTimer (std::function<void()> c) : callback (std::move (c)) {}
        void timerCallback() override { callback(); }

    private:
        std::function<void()> callback;
    };

    VarnApplication::VarnApplication() = default;
    VarnApplication::~VarnApplication() = default;

    VarnApplication* VarnApplication::getInstance()
    {
        // Gives null when no application object exists or it is of another type; the deferred
        // callbacks in this file rely on that and test the result before using it.
        return dynamic_cast<VarnApplication*> (juce::JUCEApplication::getInstance());
    }

    const juce::String VarnApplication::getApplicationName() { return ProgramIdentity::applicationName; }
    const juce::String VarnApplication::getApplicationVersion() { return ProgramIdentity::version; }

    void VarnApplication::initialise (const juce::String& commandLine)
    {
        // A copy of the program started to examine plug-in files serves only that.
        if (PluginScanner::runAsWorkerIfRequested (commandLine))
            return;

        // The words exactly as given where the runner has them (the joined line has lost where
        // each began and ended); a start in-process has only the line.
        auto words = getCommandLineParameterArray();
        // An empty array covers both an in-process start and a start with no arguments; splitting
        // an empty line does no harm in the second case.
        if (words.isEmpty())
            words = CommandLine::wordsOf (commandLine);
        // The working directory belongs to this process, so it goes in here. The later hand-over
        // passes on only text, and the receiver parses that with fromLine, which is given no
        // directory.
        const auto line = CommandLine::parse (words, juce::File::getCurrentWorkingDirectory());
        const bool scanOnly = line.has ("scan-plugins");

        // The class library asks the desktop's settings program for the theme and the display
        // scale through a child process whose pipe it closes twice, which can close a file
        // another thread has just opened: it is asked here, before any thread of ours starts.
        // The headless scan opens nothing on a display and may run where there is none.
        if (! scanOnly)
            juce::Desktop::getInstance().getDisplays();

        // One program per user profile: a later start hands its files to the running one
        // before it touches the log, and quits.
        if (! scanOnly)
        {
            instanceChannel = std::make_unique<InstanceChannel> (Diagnostics::getDefaultFolder());
            const bool first = instanceChannel->claim ([] (const juce::String& handed)
            {
                // The rest is posted to the message thread, as opening files touches windows. The
                // text is captured by value and the application is looked up when the message
                // runs, since a quit may come in between.
                juce::MessageManager::callAsync ([handed]
                {
                    if (auto* app = getInstance())
                        app->anotherInstanceStarted (handed);
                });
            });
            // All three must hold for this start to give way: the claim failed, another program
            // holds the channel, and that program took the line. If any fails, this one carries on
            // as an ordinary start instead of leaving the user with nothing.
            if (! first && instanceChannel->isTakenByAnother() && instanceChannel->handOver (line.toLine()))
            {
                // The context is still null here, so the shutdown that follows returns after its
                // first few steps, and systemRequestedQuit would quit without asking anything.
                instanceChannel.reset();
                juce::JUCEApplicationBase::quit();
                return;
            }
        }

        const auto versionText = ProgramIdentity::getVersionText();
        Diagnostics::start (Diagnostics::getDefaultFolder(), "Varn " + versionText, versionText);
        // A signal ends in the same path as a quit from the desktop, with its questions about
        // unsaved documents. The work is posted because windows may be touched only on the message
        // thread.
        quitSignals = std::make_unique<QuitSignals> ([] (int signalNumber)
        {
            juce::MessageManager::callAsync ([signalNumber]
            {
                Diagnostics::log (QuitSignals::nameOf (signalNumber) + ": quitting");
                if (auto* app = getInstance())
                    app->systemRequestedQuit();
            });
        });
        Profiling::startIfAsked();
        if (! scanOnly)
        {
            // JUCE keeps only a pointer to the default look, and the object is a member here, so
            // shutdown has to take the pointer back before this application is destroyed.
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            XEventPump::start();
        }

        for (const auto& language : line.valuesOf ("language"))
            Localization::setTranslation (language, {});
        if (juce::SystemStats::getEnvironmentVariable ("VARN_LANGUAGE", {}) == "pseudo")
            Localization::setTranslation ("pseudo", {});

        // From here on a non-null context is the sign that the program is up: shutdown, the quit
        // request, hand-overs and deferred calls test it before doing their work.
        context = std::make_unique<AppContext>();
        removeSaveLeftovers();
        // Set before the headless branch below, so both kinds of start have the out-of-process
        // scanner in the list.
        context->knownPluginList.setCustomScanner (PluginScanner::createOutOfProcessScanner());
        loadWaveformColors (*context);
        for (const auto& theme : line.valuesOf ("waveform-theme"))
            applyWaveformTheme (WaveformTheme::fromString (theme), 0.5f);

        if (scanOnly)
        {
            // Runs to its end before quit is called. As the context exists, shutdown then takes
            // its full path with the window pointers still null, which is why screenWatch is
            // tested there.
            scanPluginsHeadless();
            juce::JUCEApplicationBase::quit();
            return;
        }

        pluginUI = std::make_unique<PluginUI> (*context);
        context->setHost (this);
        if (context->options.sharedInserts)
            restoreSharedInserts();

        installBuiltInEditors();
        // Fills the buffer and the sample rate and returns true, or returns false with a message
        // for the user and leaves the buffer as it was. The callback is static and captures this
        // application, so shutdown clears it.
        NoiseReductionPlugin::getSelectedAudio = [this] (juce::AudioBuffer<float>& buffer, double& sampleRate,
                                                          juce::String& error)
        {
            auto* document = getFrontDocument();
            const auto selection = document != nullptr ? document->getSelection() : juce::Range<juce::int64>();
            if (document == nullptr || selection.isEmpty())
            {
                error = tr ("Select some of the noise alone first.");
                return false;
            }
            // The state stays in a local because the audio below is a reference into it and must
            // remain valid until the read is done.
            const auto state = document->getState();
            const auto& audio = state->audio;
            // At 44100 Hz the limit is 2,646,000 samples: a selection of exactly that length
            // passes, one sample more is refused. The limit also comes before the casts to int
            // below, which a very long selection would overflow.
            if ((double) selection.getLength() > 60.0 * audio.getSampleRate())
            {
                error = tr ("Select a minute or less of the noise.");
                return false;
            }
            buffer.setSize (audio.getNumChannels(), (int) selection.getLength());
            audio.read (buffer, 0, selection.getStart(), (int) selection.getLength());
            sampleRate = audio.getSampleRate();
            return true;
        };

        tips = std::make_unique<PointerWatch> (700);
        Rendering::apply (context->options.windowsDrawing);

        MainMenu::Host host;
        host.openFile = [this] (const juce::File& file) { openFile (file); };
        // Builds the list afresh on each call. A reference is a window and a tab position, not the
        // document itself, so an old one may point elsewhere once tabs or windows change.
        host.getDocuments = [this]
        {
            std::vector<MainMenu::DocumentItem> items;
            for (const auto& ref : getAllDocuments())
            {
                auto* document = getDocument (ref);
                if (document == nullptr)
                    continue;
                MainMenu::DocumentItem item;
                item.name = document->getDisplayName();
                // Both halves are needed: each window has a current tab, but only the one in the
                // front window is the front document. With two windows of three tabs, one item of
                // the six is marked at most.
                item.front = ref.window == front && ref.window->getMainComponent().getCurrentIndex() == ref.index;
                item.show = [this, ref] { showDocument (ref); };
                items.push_back (std::move (item));
            }
            return items;
        };
        menuBar = std::make_unique<MainMenu> (*context, std::move (host));
        menuBar->setApplicationCommandManagerToWatch (&context->commandManager);
        // The application menu's command items need their commands registered first.
        registerCommands();
        // Built from a reference to menuBar, so it has to be destroyed before it, as shutdown
        // does.
        windowMenuBar = std::make_unique<WindowMenuBar> (*menuBar, buildApplicationMenu());
        createWindow (true);
        if (context->settingsSetAside.isNotEmpty())
            showError (tr ("Settings Set Aside"), context->settingsSetAside);
        // Said once: at start-up when the folder can't be written, else at the first failed write.
        if (! context->getSettings().canKeep())
            showError (tr ("Settings Won't Be Kept"), context->describeSettingsNotKept());
        context->getSettings().onCannotKeep = [this] (const juce::String&)
        {
            showError (tr ("Settings Won't Be Kept"), context->describeSettingsNotKept());
        };
        if (context->audioServerNotice.isNotEmpty())
            showError (tr ("Audio Server Not Answering"), context->audioServerNotice);

        // With no document open the bars show time zero in the current unit. The 44100 only gives
        // the formatter a rate to work with.
        floatingBars = std::make_unique<FloatingBars> (*context, [this]
        {
            if (auto* editor = getFrontEditor())
                return editor->playback.getTimeDisplayText();
            return TimeFormat::toString (0, 44100.0, context->timeUnit);
        });
        floatingSections = std::make_unique<FloatingSections> (
            *context,
            [this]() -> Inspector*
            {
                auto* editor = getFrontEditor();
                return editor != nullptr ? &editor->inspector : nullptr;
            },
            [this] (juce::Point<int> point) { return getInspectorAt (point); });
        // Palettes give the keyboard back to the front main window; plug-in windows pass the
        // Ctrl keys their editor and shortcuts decline on to the program's commands.
        FloatingPanel::getMainWindow = [this]() -> juce::Component* { return findFrontWindow(); };
        // The guide's "menu:" links find their menu's title in the front window's bar.
        getFrontMenuBar = [this]() -> juce::MenuBarComponent*
        {
            auto* window = findFrontWindow();
            // Null both when the window has no menu bar and when its bar is some other kind of
            // component, so users of the callback must expect null.
            return window != nullptr ? dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent()) : nullptr;
        };
        addGuideToMacHelpSearch ([this] (const juce::String& anchor) { showGuide (anchor); });
        // The forwarder is shared because a std::function must be copyable. It lives as long as
        // the callback and refers to the context, so shutdown clears the callback before the
        // context goes. The result tells the router whether the key was used.
        PluginKeysRouter::get().performCommand = [forwarder = std::make_shared<ShortcutForwarder> (*context, false)] (const juce::KeyPress& key)
        {
            return forwarder->keyPressed (key, nullptr);
        };

        // The first description is taken before the timer starts, so the first tick doesn't
        // mistake the screens at start-up for a change.
        screensText = ScreenPlacement::describeScreens();
        screenWatch = std::make_unique<CallbackTimer> ([this]
        {
            const auto screens = ScreenPlacement::describeScreens();
            // The screens are compared once a second as text. The new text is stored before
            // anything is moved, so one change of screens leads to one round of moves.
            if (screens != screensText)
            {
                screensText = screens;
                ScreenPlacement::keepAllReachable();
                floatingBars->keepOnScreen();
                floatingSections->keepOnScreen();
            }
        });
        screenWatch->startTimer (1000);
        focusLog = std::make_unique<FocusLog>();
        modalDismissal = std::make_unique<ModalDismissal> (context->commandManager);
        activateOnClick = std::make_unique<ActivateOnClick>();
        UnhandledKeys::describeComponent = [] (const juce::Component* component) { return FocusLog::describe (component); };

        // The function captures this application; shutdown replaces it with an empty one before
        // the windows are taken down.
        watchKeyWindow ([this] (bool suspend) { setPlainShortcutsSuspended (suspend); });

        // Files are opened before the delayed calls are planned, because the result decides
        // whether the Open dialog may come up by itself.
        const bool opened = openFiles (line);
        scheduleDeferredCalls (line, opened);
    }

    void VarnApplication::removeSaveLeftovers()
    {
        // A save killed on the way (the program or the computer gone) left its sibling beside its
        // file: the folders of the recent files are looked through once, on a thread of their
        // own, as a folder on a slow disk may take a while.
        juce::Array<juce::File> folders;
        // Each folder is kept once: ten recent files from two folders give two entries to look
        // through.
        for (int i = 0; i < context->recentFiles.getNumFiles(); ++i)
            folders.addIfNotAlreadyThere (context->recentFiles.getFile (i).getParentDirectory());
        // The thread is detached and nothing waits for it, so it gets its own copy of the folders
        // and must not use this object or the context, which may be gone before it ends.
        if (! folders.isEmpty())
            std::thread ([folders]
            {
                for (const auto& folder : folders)
                    SavingSibling::removeLeftovers (folder);
            }).detach();
    }

    // Items are added by command id, so name, keys, tick and enabled state come from the command
    // manager. JUCE adds nothing for an id that isn't registered, hence the call after
    // registerCommands.
    juce::PopupMenu VarnApplication::buildApplicationMenu()
    {
        juce::PopupMenu menu;
        menu.addCommandItem (&context->commandManager, CommandIds::about);
        menu.addCommandItem (&context->commandManager, CommandIds::checkForUpdates);
        menu.addSeparator();
        menu.addCommandItem (&context->commandManager, CommandIds::settings);
        menu.addCommandItem (&context->commandManager, CommandIds::account);
        menu.addSeparator();
        menu.addCommandItem (&context->commandManager, juce::StandardApplicationCommandIDs::quit);
        return menu;
    }

    bool VarnApplication::isAnyWindowUpBesideTheMainOnes()
    {
        // Modal components are asked about first, as one may sit inside a main window and the walk
        // over the desktop below would not find it.
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            return true;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible()
                                                           && dynamic_cast<juce::TopLevelWindow*> (window) != nullptr
                                                           && dynamic_cast<MainWindow*> (window) == nullptr
                                                           && ! FloatingPanel::isPanelWindow (window))
                return true;
        return false;
    }

    // The question waits its turn behind any other window of the program (AI Setup, a
    // report, a plug-in's editor), so the first start never stacks boxes over the document.
    void VarnApplication::askForUsageConsentWhenAlone()
    {
        // Ends the chain of retries too: once an answer is stored, a waiting call does nothing and
        // plans no other.
        if (context == nullptr || context->hasAnsweredUsageConsent())
            return;
        if (isAnyWindowUpBesideTheMainOnes())
        {
            // Tries again a second later, for as long as another window is up. Each try goes
            // through callLater, so a quit breaks the chain.
            callLater (1000, [] (VarnApplication& app) { app.askForUsageConsentWhenAlone(); });
            return;
        }
        askForUsageConsent (*context);
    }

    void VarnApplication::scheduleDeferredCalls (const CommandLine& line, bool openedFiles)
    {
        // A short form for calls that need only the context. It can be dereferenced without a test
        // because callLater has just checked it.
        auto later = [this] (int milliseconds, std::function<void (AppContext&)> call)
        {
            callLater (milliseconds, [call = std::move (call)] (VarnApplication& app) { call (*app.context); });
        };
        // The delays spread the start-up work out: the setup window at 0.8 s, the crash report at
        // 1.5 s, the consent question at 2.5 s, new plug-in folders at 3 s and the update check at
        // 5 s.
        later (1500, [] (AppContext& c) { checkForCrashReport (c); });
        callLater (2500, [] (VarnApplication& app) { app.askForUsageConsentWhenAlone(); });
        later (5000, [] (AppContext& c) { checkForUpdates (c, false); });
        callLater (3000, [] (VarnApplication& app)
        {
            if (app.pluginUI != nullptr)
                app.pluginUI->scanNewFolders();
        });

        const auto debugCommands = line.valuesOf ("debug-commands");
        if (! debugCommands.isEmpty())
        {
            // When the option is given more than once, the last one counts. Its names are split at
            // commas and run three seconds apart: "Undo, Redo, Copy" runs at 5, 8 and 11 seconds,
            // each trimmed of its spaces.
            const auto names = juce::StringArray::fromTokens (debugCommands[debugCommands.size() - 1], ",", "");
            for (int i = 0; i < names.size(); ++i)
                callLater (5000 + 3000 * i, [name = names[i].trim()] (VarnApplication& app) { app.runDebugCommand (name); });
        }

        const auto debugDialogs = line.valuesOf ("debug-dialog");
        const bool debugDialog = ! debugDialogs.isEmpty();
        if (debugDialog)
            callLater (2500, [name = debugDialogs[0]] (VarnApplication& app) { app.showDebugDialog (name); });
        // At most one of the two comes up by itself. The setup window wins over the Open dialog,
        // and a debug scene suppresses both so that it has the screen to itself.
        if (! debugDialog && SetupWindow::shouldShowAtLaunch (*context))
            callLater (800, [] (VarnApplication& app) { app.showSetupWindow(); });
        else if (! debugDialog && ! openedFiles && context->options.openDialogAtLaunch)
            callLater (1800, [] (VarnApplication& app)
            {
                // Only into an empty program, and never over a dialog that is up.
                if (app.getNumDocuments() > 0 || ! app.getFilesBeingOpened().isEmpty()
                    || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
                    return;
                juce::Process::makeForegroundProcess();
                // Invoked asynchronously, so the timer's callback returns before the command runs.
                app.context->commandManager.invokeDirectly (CommandIds::open, true);
            });
    }

    // The token belongs to the application object and is held weakly here, so it expires with that
    // object. The call receives the application as an argument and should use that instead of
    // capturing a pointer.
    void VarnApplication::callLater (int milliseconds, std::function<void (VarnApplication&)> call)
    {
        // Late calls after a quit, or into a later instance, find no context or no token.
        juce::Timer::callAfterDelay (milliseconds, [call = std::move (call), token = std::weak_ptr<int> (deferredCallsToken)]
        {
            auto* app = VarnApplication::getInstance();
            if (! token.expired() && app != nullptr && app->getContext() != nullptr)
                call (*app);
        });
    }

    // Works through the whole table without stopping at the first match, so two commands of the
    // same name both run. Zero means that no name matched.
    int VarnApplication::runDebugCommand (const juce::String& name)
    {
        const auto wanted = name.removeCharacters (" ");
        int ran = 0;
        auto& commands = context->commandManager;
        for (int i = 0; i < commands.getNumCommands(); ++i)
        {
            const auto* info = commands.getCommandForIndex (i);
            // Spaces are dropped on both sides and case is ignored, so "save as" finds "Save As".
            // The short name stands in where a command has no description.
            const auto text = (info->description.isNotEmpty() ? info->description : info->shortName).removeCharacters (" ");
            if (! text.equalsIgnoreCase (wanted))
                continue;

            Diagnostics::log ("Debug command: " + (info->description.isNotEmpty() ? info->description : info->shortName));
            ++ran;
            // The host's command target is tried first, and its invoke passes the command along
            // the chain of targets. Without one, the manager finds the target itself. Both run the
            // command before returning.
            auto* target = context->host().getCommandTarget();
            if (target != nullptr)
            {
                juce::ApplicationCommandTarget::InvocationInfo invocation (info->commandID);
                invocation.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::direct;
                target->invoke (invocation, false);
            }
            else
            {
                commands.invokeDirectly (info->commandID, false);
            }
        }
        return ran;
    }

    void VarnApplication::shutdown()
    {
        // These three steps run however far the start came, before the test for a context. The
        // channel goes first, so no later start hands its files to a program that is closing.
        instanceChannel.reset();
        Profiling::stop();
        PluginScanner::shutdownWorker();
        if (context == nullptr)
            return;

        // A write that fails on the way out is logged, with no window left to say it.
        context->getSettings().onCannotKeep = nullptr;
        // Done while the context, the windows and the plug-in interface are all still there, since
        // each of them is taken down below.
        keepSharedInserts();
        cancelAllProgressJobs();
        closeFittedDialogs();
        watchKeyWindow ({});
        fileChooser.reset();

        recordWindow.reset();
        helpWindow.reset();
        batchWindow.reset();
        settingsWindow.reset();
        setupWindow.reset();
        if (screenWatch != nullptr)
            screenWatch->stopTimer();
        screenWatch.reset();
        // The static callbacks outlive this object, so each is cleared here; one left set could be
        // called with a pointer to something already destroyed.
        UnhandledKeys::describeComponent = nullptr;
        activateOnClick.reset();
        focusLog.reset();
        modalDismissal.reset();
        floatingBars.reset();
        floatingSections.reset();
        FloatingPanel::getMainWindow = nullptr;
        getFrontMenuBar = nullptr;
        addGuideToMacHelpSearch ({});
        PluginKeysRouter::get().performCommand = nullptr;
        // A plain pointer to one of the windows below, cleared first so that nothing reaches a
        // dying window through it.
        front = nullptr;
        // Windows go one at a time from the back, so the list shrinks with each instead of
        // standing full until the last is gone.
        while (! mainWindows.empty())
            mainWindows.pop_back();
        tips.reset();
        shortcuts.reset();
        windowMenuBar.reset();
        menuBar.reset();
        pluginUI.reset();
        NoiseReductionPlugin::getSelectedAudio = nullptr;
        if (context != nullptr)
            context->setHost (nullptr);
        // The windows, menus and plug-in interface built with a reference to the context are gone
        // by now, and its host pointer has just been cleared.
        context.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        Diagnostics::stop();
        // Released after the log has stopped, so a signal during the steps above still arrives at
        // its handler. The posted call then finds no context and simply quits.
        quitSignals.reset();
    }

    void VarnApplication::systemRequestedQuit()
    {
        if (context == nullptr)
        {
            quit();
            return;
        }
        // A modal window (a notice, a dialog, a progress window, the save question) is cancelled
        // first: closing would otherwise ask its questions behind it, or end the program under it.
        ModalDismissal::dismissAllThen ([]
        {
            // Dismissing the modal windows may finish later, so the application and its context
            // are looked up again before closing starts.
            if (auto* app = getInstance(); app != nullptr && app->context != nullptr)
                app->closeAllAndQuit();
        });
    }

    // May be entered more than once, as a quit can be put off or refused. Each entry begins again
    // with the recording and the saves still running.
    void VarnApplication::closeAllAndQuit()
    {
        // A running recording becomes a document first, so closing asks about it like any other.
        if (recordWindow != nullptr)
            recordWindow->getPanel().stopRecording();
        // Quitting now would cancel a recording's write and drop its scratch audio: quit once written.
        if (recordingSavesRunning > 0)
        {
            // Only notes the wish and returns, leaving the windows open; the quit has to be taken
            // up again when the count of running saves falls to zero.
            quitAfterRecordingSaves = true;
            return;
        }
        closeAllWindows ([] (bool closed)
        {
            // False means that closing was not completed, for example because the user cancelled
            // at an unsaved document; the program then stays up.
            if (closed)
                juce::JUCEApplicationBase::quit();
        });
    }

    void VarnApplication::anotherInstanceStarted (const juce::String& commandLine)
    {
        // The message was posted from the channel and may arrive after shutdown has destroyed the
        // context; the files are then dropped.
        if (context == nullptr)
            return;
        openFiles (CommandLine::fromLine (commandLine));
        // The user started the program again: show it.
        if (front != nullptr)
            front->toFront (true);
    }

    void VarnApplication::countUse (const juce::String& name)
    {
        // Counts only when the statistics exist and the user's option allows summaries, so with
        // the option off nothing is gathered for later either.
        if (context->usageStats != nullptr && context->options.sendUsageSummaries)
            context->usageStats->count (name, 1);
    }
}
